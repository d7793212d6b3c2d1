/*
 * Checks how the device root is chosen from environment variables, how machine paths are turned
 * into paths below it, and how its folders are created. The root is read from the environment at
 * the time of a call, so the tests change variables through ScopedEnv or TestRoot and then call os
 * directly. Both the narrow and the wide form of MapPath are held to the same results.
 */
#include "os/device_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "test_root.h"

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because the pointer from getenv may become invalid once the variable
    // is changed. An unset variable leaves old_ empty, which the destructor tells apart from an
    // empty value.
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DeviceRootTest, RootComesFromTheEnvironment) {
  ScopedEnv home("HOME", "/home/op");
  {
    ScopedEnv root("ATM_ROOT", nullptr);
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(os::DeviceRoot(), "/home/op/.local/state/atm");
  }
  {
    // An empty ATM_ROOT counts as not set, and XDG_STATE_HOME then goes before HOME.
    ScopedEnv root("ATM_ROOT", "");
    ScopedEnv state("XDG_STATE_HOME", "/var/state");
    EXPECT_EQ(os::DeviceRoot(), "/var/state/atm");
  }
  // The trailing slash must be dropped from the result.
  ScopedEnv root("ATM_ROOT", "/srv/atm/");
  EXPECT_EQ(os::DeviceRoot(), "/srv/atm");
  EXPECT_EQ(os::RootPath("nvram/system5.bin"), "/srv/atm/nvram/system5.bin");
}

TEST(DeviceRootTest, MachinePathsMapIntoTheRootOrAreRefused) {
  testing_support::TestRoot root;
  struct Case {
    std::string machine;
    const char* mapped;  // relative to the root; null when refused
  };
  // Both slashes separate parts, and empty or "." parts vanish. The last case gives its length,
  // 15, because a plain literal would end at the NUL and become the harmless \ATM\a.
  const Case cases[] = {
      {"\\ATM\\DING.WAV", "ATM/DING.WAV"},
      {"/ATM/DING.WAV", "ATM/DING.WAV"},
      {"ATM\\Screen/Main.bmp", "ATM/Screen/Main.bmp"},
      {"\\Windows\\\\Vexbox.exe", "Windows/Vexbox.exe"},
      {"\\ATM\\.\\a.txt", "ATM/a.txt"},
      {"\\atm\\Ding.wav", "atm/Ding.wav"},  // names are kept as written
      {"\\ATM\\..\\..\\etc\\passwd", nullptr},
      {"..", nullptr},
      {"\\ATM\\Firm\\..\\x", nullptr},  // refused even when it would stay inside
      {"/ATM/../registry.db", nullptr},
      {std::string("\\ATM\\a\0/../../x", 15), nullptr},
  };
  for (const Case& c : cases) {
    std::filesystem::path narrow, wide;
    const bool narrowOk = os::MapPath(std::string_view(c.machine), narrow);
    // Widening char by char is enough because these paths are pure ASCII.
    const bool wideOk = os::MapPath(std::wstring(c.machine.begin(), c.machine.end()), wide);
    EXPECT_EQ(narrowOk, c.mapped != nullptr) << c.machine;
    EXPECT_EQ(wideOk, c.mapped != nullptr) << c.machine;
    if (c.mapped == nullptr) {
      EXPECT_TRUE(narrow.empty() && wide.empty()) << c.machine;
    } else {
      EXPECT_EQ(narrow, root.path() / c.mapped) << c.machine;
      EXPECT_EQ(wide, narrow) << c.machine;
    }
  }
}

TEST(DeviceRootTest, LayoutFoldersArePrivate) {
  testing_support::TestRoot root;
  const auto fresh = root / "fresh" / "root";
  // Declared after the TestRoot, so the variable is restored before that root is destroyed.
  ScopedEnv env("ATM_ROOT", fresh.c_str());
  ASSERT_TRUE(os::EnsureRootLayout());
  ASSERT_TRUE(os::EnsureRootLayout());  // again on an existing root
  // The empty name stands for the root folder itself.
  for (const char* folder : {"", "ATM", "ATM/Trace", "Windows", "nvram", "phys", "shm", "winmsg", "xfs", "devices"}) {
    struct stat info {};
    ASSERT_EQ(stat((fresh / folder).c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  ASSERT_TRUE(os::EnsureParentFolders(fresh / "devices" / "reader" / "state.json"));
  EXPECT_TRUE(std::filesystem::is_directory(fresh / "devices" / "reader"));
  // A file where a folder should be is an error, not a silent success.
  root.WriteFile("fresh/root/blocker", "x");
  EXPECT_FALSE(os::EnsureParentFolders(fresh / "blocker" / "file"));
}

}  // namespace
