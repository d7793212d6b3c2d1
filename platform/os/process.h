#pragma once
// Starting other programs of the machine.
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Starts the program at a machine path ("\Windows\Vexbox_640_480.exe", mapped
// into the device root) without arguments and without waiting for it. The
// program gets /dev/null as standard input and output (standard error is
// inherited) and is not a child the caller must reap. Returns false when the
// file is missing, not executable or cannot be started.
bool StartMachineProgram(std::wstring_view machinePath);

// Starts a program given by its full path, with arguments, in the same
// detached way (for tools that start the system's stand-in programs). Returns
// false when it cannot be started.
bool StartDetachedProgram(const std::string& path, const std::vector<std::string>& args);

// The full path of the running program.
std::string CurrentProgramPath();

// The program's command line as the original platform handed it to a
// program's entry: its arguments (without the program name) joined by single
// spaces.
std::string CommandLineOf(int argc, char** argv);

}  // namespace os
