#include "machine_control/terminal_actions.h"

#include "terminal/control_client.h"

namespace machine_control {

std::string TerminalCommand(const std::string& line, std::string& output) {
  std::string answer;
  if (!vexbox::AskTerminal(line, answer)) return "the terminal simulator is not running";
  if (answer.rfind("ok\n", 0) == 0) {
    output = answer.substr(3);
    return "";
  }
  std::string reason = answer.substr(0, answer.find('\n'));
  if (reason.rfind("error: ", 0) == 0) reason = reason.substr(7);
  return reason;
}

}  // namespace machine_control
