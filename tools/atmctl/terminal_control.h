#pragma once
// The terminal simulator's control socket devices/terminal.sock, shared by the
// command groups that drive or inspect the simulator.
#include <string>

namespace atmctl {

// Sends one command line to the simulator and reads its whole answer.
// Blocks until the simulator closes the connection; false when it does not
// run or answers nothing. Any thread.
bool AskTerminal(const std::string& line, std::string& answer);

}  // namespace atmctl
