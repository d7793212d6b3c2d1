// atmctl terminal: starts the terminal simulator and drives it through its
// control socket devices/terminal.sock.
#include <iostream>

#include "command.h"
#include "os/files.h"
#include "os/process.h"
#include "machine_control/standin_programs.h"
#include "terminal/control_client.h"
#include "machine_control/terminal_actions.h"

namespace atmctl {
namespace {

constexpr const char* kTerminalHelp =
    "usage: atmctl terminal start\n"
    "       atmctl terminal type TEXT\n"
    "       atmctl terminal key enter|cancel|clear\n"
    "       atmctl terminal switch supervisor|inservice\n"
    "       atmctl terminal close\n"
    "       atmctl terminal screen [--attributes]\n"
    "       atmctl terminal state\n\n"
    "start   starts the terminal simulator without a face: the installed\n"
    "        \\Windows\\Vexbox_640_480.exe of the device root ('atmctl root init'\n"
    "        installs it), else the vexbox built beside atmctl.\n"
    "type    presses each character of TEXT on the simulator's keyboard (the\n"
    "        keys go to the service that is connected to it).\n"
    "key     presses Enter, Cancel or Clear.\n"
    "switch  sets the operator switch; the service is told.\n"
    "close   closes the simulator as its user would; the service is told.\n"
    "screen  prints the text grid (with --attributes: one digit per cell,\n"
    "        1 underline + 2 inverted + 4 flashing).\n"
    "state   prints the connection, resolution, LEDs, last beep, whether a\n"
    "        read runs and its key mode and echo kind, the operator switch.\n\n"
    "Examples:\n"
    "  atmctl terminal start\n"
    "  atmctl terminal type 1234\n"
    "  atmctl terminal key enter\n"
    "  atmctl terminal screen\n";

// A path as the device root's own programs see it, so it is checked and started through the os
// machine functions. The vexbox fallback is an ordinary host path and is started differently.
constexpr const wchar_t* kInstalledProgram = L"\\Windows\\Vexbox_640_480.exe";
// Upper limit in milliseconds for a started simulator to begin answering.
constexpr int kStartWaitMs = 5000;

// Only the success of the exchange counts; the answer's text is dropped. The status command is
// stricter and also wants the answer to begin with "ok".
bool Running() {
  std::string answer;
  return vexbox::AskTerminal("state", answer);
}

// Starting twice is harmless to scripts: a simulator that already answers gives exit status 0 and
// no second process.
int Start() {
  if (Running()) {
    std::cout << "terminal simulator already running\n";
    return kExitOk;
  }
  // The installed program takes precedence whenever it exists, so a failure to start it does not
  // fall back to vexbox. Only vexbox is given --headless here.
  bool started = os::MachineFileExists(kInstalledProgram)
                     ? os::StartMachineProgram(kInstalledProgram)
                     : os::StartDetachedProgram((machine_control::ProgramFolder() / "vexbox").string(), {"--headless"});
  if (!started) return Failure("terminal start: cannot start the terminal simulator");
  // A successful launch does not yet mean that the control socket answers. Waiting on Running lets
  // a following command such as "terminal type" reach the simulator. When the wait runs out, the
  // launched process is not stopped here.
  if (!machine_control::WaitUntil(Running, kStartWaitMs)) return Failure("terminal start: the simulator did not come up");
  std::cout << "terminal simulator started\n";
  return kExitOk;
}

// Forwards a command and prints its output; the simulator's error line
// becomes this command's error.
int Forward(const std::string& group, const std::string& line) {
  // The group only labels the error message, while the line is what the simulator receives:
  // "screen --attributes" has group "screen" and line "attributes". Output is printed only on
  // success, so a failed command leaves stdout empty.
  std::string output;
  const std::string problem = machine_control::TerminalCommand(line, output);
  if (!problem.empty()) return Failure("terminal " + group + ": " + problem);
  std::cout << output;
  return kExitOk;
}

int RunTerminal(const Args& args) {
  if (args.empty()) return UsageError("terminal: expected a command (try 'atmctl terminal --help')");
  const std::string& command = args[0];
  // args[0] is the command itself, hence count + 1: "type 1234" has two entries and meets
  // expect(1, ...). A match returns kExitOk, which is 0, so the "if (int bad = ...)" tests below
  // are taken only for a usage error.
  auto expect = [&](std::size_t count, const char* what) {
    return args.size() == count + 1 ? kExitOk : UsageError("terminal " + command + ": expected " + what);
  };
  if (command == "start" || command == "close" || command == "state") {
    if (int bad = expect(0, "no arguments")) return bad;
    // "close" and "state" are sent under their own names; "start" cannot be, since there may be no
    // simulator to receive it.
    return command == "start" ? Start() : Forward(command, command);
  }
  if (command == "screen") {
    if (args.size() == 1) return Forward(command, "screen");
    if (args.size() == 2 && args[1] == "--attributes") return Forward(command, "attributes");
    return UsageError("terminal screen: expected no argument or --attributes");
  }
  if (command == "type") {
    if (int bad = expect(1, "one TEXT")) return bad;
    // TEXT is appended unescaped to a one-line command, so it cannot hold a line break. Spaces are
    // kept: the single argument "1 2" is sent as "type 1 2". An unquoted 1 2 arrives as two
    // arguments and is rejected above.
    if (args[1].empty() || args[1].find('\n') != std::string::npos) {
      return UsageError("terminal type: TEXT must be one non-empty line");
    }
    return Forward(command, "type " + args[1]);
  }
  if (command == "key") {
    // Checking the word here makes a misspelled key a usage error (exit status 2) without
    // contacting the simulator. A key added to the simulator must be added to this list as well.
    if (args.size() != 2 || (args[1] != "enter" && args[1] != "cancel" && args[1] != "clear")) {
      return UsageError("terminal key: expected enter, cancel or clear");
    }
    return Forward(command, "key " + args[1]);
  }
  if (command == "switch") {
    // As with "key", only the listed positions are forwarded.
    if (args.size() != 2 || (args[1] != "supervisor" && args[1] != "inservice")) {
      return UsageError("terminal switch: expected supervisor or inservice");
    }
    return Forward(command, "switch " + args[1]);
  }
  return UsageError("terminal: unknown command '" + command + "' (try 'atmctl terminal --help')");
}

const AtmctlCommand kTerminal{{"terminal", "start and drive the terminal simulator", kTerminalHelp, RunTerminal}};

}  // namespace
}  // namespace atmctl
