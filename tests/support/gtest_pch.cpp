// Owner of the precompiled GoogleTest header that every test program reuses
// (see atm_add_gtest): GoogleTest's headers are parsed once per build rather
// than once per test source. A test program without tests of its own.
#include <gtest/gtest.h>
