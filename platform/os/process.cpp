// Starting the machine's other programs.
#include "os/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "os/device_root.h"
#include "os/internal/detached_spawn.h"

namespace os {

bool StartMachineProgram(std::wstring_view machinePath) {
  std::filesystem::path program;
  if (!MapPath(machinePath, program)) return false;
  struct stat info {};
  if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(program.c_str(), X_OK) != 0) {
    return false;
  }
  return spawn_internal::SpawnDetached(program.string(), {});
}

std::string CurrentProgramPath() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

}  // namespace os
