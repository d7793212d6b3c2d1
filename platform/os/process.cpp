// Starting the machine's other programs.
#include "os/process.h"

#include <filesystem>

#include "os/device_root.h"

namespace os {

bool StartMachineProgram(std::wstring_view machinePath) {
  std::filesystem::path program;
  // The mapped path is absolute and inside the root; StartDetachedProgram
  // checks that it is an executable file.
  return MapPath(machinePath, program) && StartDetachedProgram(program.string(), {});
}

std::string CurrentProgramPath() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string CommandLineOf(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace os
