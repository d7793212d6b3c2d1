/*
 * Makes a temporary device root on first request, points ATM_ROOT at it, and removes it when the
 * static holder is destroyed at normal exit.
 */
#include "fuzz_root.h"

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace fuzz_support {
namespace {

std::filesystem::path MakeRoot() {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "atm-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("fuzz: cannot create a device root");
    std::abort();
  }
  setenv("ATM_ROOT", pattern.c_str(), 1);
  return pattern;
}

struct RootHolder {
  std::filesystem::path path = MakeRoot();
  ~RootHolder() {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which matters inside a destructor.
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::filesystem::path& PrivateRoot() {
  static RootHolder holder;
  return holder.path;
}

}  // namespace fuzz_support
