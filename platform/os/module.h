#pragma once
// Loading outside libraries by their original names.
//
// "X.dll" becomes "libX.so", looked up first in $ATM_LIB_DIR (when set), then
// in the running program's ../lib/atm (the installed tree's private library
// folder), then in its ../lib (the build tree), then in the normal search
// path. Tests point ATM_LIB_DIR at other variants of a library.
//
// A Module is used from one thread at a time; Symbol() on a loaded module is
// safe from any thread.
#include <string>
#include <string_view>

namespace os {

class Module {
 public:
  Module() = default;
  ~Module();  // unloads
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads the library; false (and a reason in LastError()) on failure.
  bool Load(std::string_view windowsName);
  // The address of an exported function or variable, or null.
  void* Symbol(const char* name) const;
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }
  const std::string& LastError() const { return error_; }
  const std::string& LoadedPath() const { return path_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
  std::string path_;
};

// The file name a Windows library name maps to ("X.dll" -> "libX.so").
std::string LinuxLibraryName(std::string_view windowsName);

}  // namespace os
