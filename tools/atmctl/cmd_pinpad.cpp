// atmctl pinpad: starts and stops the PIN pad window stand-in (mypinpad).
#include <iostream>

#include "command.h"
#include "machine_control/pinpad_actions.h"

namespace atmctl {
namespace {

// Maps the words start and stop to the machine_control calls that control the PIN pad window
// process, and turns their problem text into output and an exit status.
constexpr const char* kPinPadHelp =
    "usage: atmctl pinpad start|stop\n\n"
    "start  starts mypinpad, which owns the window \"MyPinPad\" that the text\n"
    "       terminal service tells when a keyboard read starts and stops; it\n"
    "       appends each of those messages to devices/pinpad.log.\n"
    "stop   closes that window; mypinpad then ends.\n\n"
    "Examples:\n"
    "  atmctl pinpad start\n"
    "  atmctl pinpad stop\n";

int Start() {
  // Asked before the start, because afterwards it could not tell a new process from one that was
  // already there. The answer only chooses the message; StartPinPad is called either way.
  const bool running = machine_control::PinPadRunning();
  if (const std::string problem = machine_control::StartPinPad(); !problem.empty()) {
    return Failure("pinpad start: " + problem);
  }
  std::cout << (running ? "pin pad already running\n" : "pin pad started\n");
  return kExitOk;
}

int Stop() {
  if (const std::string problem = machine_control::StopPinPad(); !problem.empty()) {
    return Failure("pinpad stop: " + problem);
  }
  std::cout << "pin pad stopped\n";
  return kExitOk;
}

// Exactly one word is accepted, so start and stop take no options.
int RunPinPad(const Args& args) {
  if (args.size() != 1) return UsageError("pinpad: expected start or stop (try 'atmctl pinpad --help')");
  if (args[0] == "start") return Start();
  if (args[0] == "stop") return Stop();
  return UsageError("pinpad: unknown command '" + args[0] + "' (expected start or stop)");
}

const AtmctlCommand kPinPad{{"pinpad", "start or stop the PIN pad window stand-in", kPinPadHelp, RunPinPad}};

}  // namespace
}  // namespace atmctl
