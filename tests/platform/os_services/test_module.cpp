// A library the module tests load by its original-style name; each build
// reports which variant it is.
extern "C" int AtmTestModuleVariant() { return TEST_MODULE_VARIANT; }
