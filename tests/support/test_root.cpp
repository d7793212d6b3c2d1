/*
 * Gives a test its own device root and points ATM_ROOT at it for as long as the object lives.
 * Roots may be nested: each remembers the value it found, and destroying them in reverse order
 * puts the values back one by one.
 */
#include "test_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "os/device_root.h"

namespace testing_support {

TestRoot::TestRoot() {
  const char* prev = getenv("ATM_ROOT");
  if (prev != nullptr) {
    hadPrevious_ = true;
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    previous_ = prev;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "atmtest-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary device root";
  }
  path_ = pattern;
  setenv("ATM_ROOT", path_.c_str(), 1);
  os::EnsureRootLayout();
  os::MarkRootInitialised();
}

TestRoot::~TestRoot() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
  if (hadPrevious_) {
    setenv("ATM_ROOT", previous_.c_str(), 1);
  } else {
    unsetenv("ATM_ROOT");
  }
}

std::string TestRoot::ReadFile(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void TestRoot::WriteFile(const std::string& relative, const std::string& content) const {
  auto file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string BinPath(const std::string& program) { return std::string(ATM_BIN_DIR) + "/" + program; }
std::string LibPath(const std::string& library) { return std::string(ATM_LIB_OUT_DIR) + "/" + library; }

}  // namespace testing_support
