/*
 * Checks how a Windows library name is translated and how os::Module finds, loads and unloads the
 * library. The same test library exists in two builds that return different numbers from one
 * exported function, so that number tells which folder a load used.
 */
#include "os/module.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

using VariantFn = int (*)();

// Clears ATM_LIB_DIR before and after each test, so neither the caller's environment nor an
// earlier test steers the search.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("ATM_LIB_DIR"); }
  void TearDown() override { unsetenv("ATM_LIB_DIR"); }

  static int VariantOf(const os::Module& module) {
    auto fn = reinterpret_cast<VariantFn>(module.Symbol("AtmTestModuleVariant"));
    // -1 means that the symbol was not found.
    return fn != nullptr ? fn() : -1;
  }
};

TEST(LinuxLibraryNameTest, MapsWindowsNames) {
  struct Case {
    const char* windows;
    const char* linux;
  };
  // The folder part and a .dll ending in either case are dropped, then lib and .so are added; a
  // name already in that form stays as it is.
  const Case cases[] = {
      {"DR300_1372.dll", "libDR300_1372.so"},
      {"PX7100DLL.DLL", "libPX7100DLL.so"},
      {"\\Windows\\GVIdc30.dll", "libGVIdc30.so"},
      {"Vistra", "libVistra.so"},
      {"libx.so", "libx.so"},
  };
  for (const Case& c : cases) EXPECT_EQ(os::LinuxLibraryName(c.windows), c.linux) << c.windows;
}

TEST_F(ModuleTest, LoadsFromProgramLibFolderOrFromAtmLibDir) {
  os::Module module;
  ASSERT_TRUE(module.Load("AtmTestModule.dll")) << module.LastError();
  EXPECT_EQ(VariantOf(module), 1);
  EXPECT_NE(module.LoadedPath().find("/lib/libAtmTestModule.so"), std::string::npos) << module.LoadedPath();
  EXPECT_EQ(module.Symbol("NoSuchFunction"), nullptr);

  setenv("ATM_LIB_DIR", TEST_MODULE_VARIANT_DIR, 1);
  ASSERT_TRUE(module.Load("AtmTestModule.dll")) << module.LastError();  // reload replaces the first
  EXPECT_EQ(VariantOf(module), 2);

  // A folder in ATM_LIB_DIR without the library falls back to ../lib.
  setenv("ATM_LIB_DIR", "/nonexistent-folder", 1);
  ASSERT_TRUE(module.Load("AtmTestModule.dll")) << module.LastError();
  EXPECT_EQ(VariantOf(module), 1);

  module.Unload();
  EXPECT_FALSE(module.IsLoaded());
  // A lookup after Unload gives null instead of a stale address.
  EXPECT_EQ(module.Symbol("AtmTestModuleVariant"), nullptr);
}

TEST_F(ModuleTest, MissingLibraryFailsWithAReason) {
  os::Module module;
  EXPECT_FALSE(module.Load("NoSuchLibrary.dll"));
  EXPECT_FALSE(module.IsLoaded());
  EXPECT_NE(module.LastError().find("libNoSuchLibrary.so"), std::string::npos) << module.LastError();
}

}  // namespace
