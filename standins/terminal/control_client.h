#pragma once
// Client of the terminal simulator's control socket devices/terminal.sock,
// shared by atmctl and the tests that drive or inspect the simulator.
#include <string>

namespace vexbox {

// Sends one command line to the simulator and reads its whole answer.
// Blocks until the simulator closes the connection; false when it does not
// run or answers nothing. Any thread.
bool AskTerminal(const std::string& line, std::string& answer);

}  // namespace vexbox
