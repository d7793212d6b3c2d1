#pragma once
// Commands to the terminal simulator's control socket (devices/terminal.sock)
// with its answer taken apart. Shared by atmctl and atmhub's panel. Blocks
// until the simulator has answered (a typed text takes as long as its keys);
// any thread.
#include <string>

namespace machine_control {

// Runs one control line ("key enter", "type 12", "screen"). "" on success
// with the command's output in `output`; else the reason (the simulator's
// error line, or that it does not run).
std::string TerminalCommand(const std::string& line, std::string& output);

}  // namespace machine_control
