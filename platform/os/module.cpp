// Loading outside libraries by their original names.
#include "os/module.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "os/process.h"

namespace os {
namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char a = text[text.size() - suffix.size() + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::string LinuxLibraryName(std::string_view windowsName) {
  // Only the file name counts; a folder of the original machine means nothing here.
  const std::size_t cut = windowsName.find_last_of("\\/");
  std::string_view base = cut == std::string_view::npos ? windowsName : windowsName.substr(cut + 1);
  if (EndsWithNoCase(base, ".so")) return std::string(base);
  if (EndsWithNoCase(base, ".dll")) base.remove_suffix(4);
  return "lib" + std::string(base) + ".so";
}

Module::~Module() { Unload(); }

bool Module::Load(std::string_view windowsName) {
  Unload();
  error_.clear();
  const std::string file = LinuxLibraryName(windowsName);
  if (file == "lib.so") {
    error_ = "no library name given";
    return false;
  }
  // The first folder that holds the file decides: a variant in ATM_LIB_DIR
  // that fails to load is reported, not silently replaced by another copy.
  std::vector<std::filesystem::path> folders;
  if (const char* libDir = getenv("ATM_LIB_DIR"); libDir != nullptr && *libDir != '\0') folders.emplace_back(libDir);
  const std::string self = CurrentProgramPath();
  if (!self.empty()) {
    const std::filesystem::path lib = std::filesystem::path(self).parent_path().parent_path() / "lib";
    folders.push_back(lib / "atm");
    folders.push_back(lib);
  }

  std::string candidate = file;  // the normal search path when no folder has it
  for (const auto& folder : folders) {
    std::filesystem::path path = folder / file;
    if (access(path.c_str(), F_OK) == 0) {
      candidate = path.string();
      break;
    }
  }
  handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    error_ = reason != nullptr ? reason : ("cannot load " + candidate);
    return false;
  }
  path_ = candidate;
  return true;
}

void* Module::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

void Module::Unload() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
}

}  // namespace os
