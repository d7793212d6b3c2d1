#pragma once
// Starting other programs of the machine.
#include <string>
#include <string_view>

namespace os {

// Starts the program at a machine path ("\Windows\Vexbox_640_480.exe", mapped
// into the device root) without arguments and without waiting for it. The
// program gets /dev/null as standard input and output (standard error is
// inherited) and is not a child the caller must reap. Returns false when the
// file is missing, not executable or cannot be started.
bool StartMachineProgram(std::wstring_view machinePath);

// The full path of the running program.
std::string CurrentProgramPath();

}  // namespace os
