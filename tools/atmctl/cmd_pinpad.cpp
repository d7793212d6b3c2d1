// atmctl pinpad: starts and stops the PIN pad window stand-in (mypinpad).
#include <iostream>

#include "command.h"
#include "os/process.h"
#include "os/winmsg.h"
#include "standin_programs.h"

namespace atmctl {
namespace {

constexpr const char* kPinPadHelp =
    "usage: atmctl pinpad start|stop\n\n"
    "start  starts mypinpad, which owns the window \"MyPinPad\" that the text\n"
    "       terminal service tells when a keyboard read starts and stops; it\n"
    "       appends each of those messages to devices/pinpad.log.\n"
    "stop   closes that window; mypinpad then ends.\n\n"
    "Examples:\n"
    "  atmctl pinpad start\n"
    "  atmctl pinpad stop\n";

constexpr const char* kTitle = "MyPinPad";
constexpr int kWaitMs = 5000;

int Start() {
  if (os::WindowHandle window = os::FindWindowByTitle(kTitle); window != os::kNoWindow) {
    std::cout << "pin pad already running (window " << window << ")\n";
    return kExitOk;
  }
  const std::string program = (ProgramFolder() / "mypinpad").string();
  if (!os::StartDetachedProgram(program, {})) return Failure("pinpad start: cannot start " + program);
  os::WindowHandle window = os::kNoWindow;
  if (!WaitUntil([&] { return (window = os::FindWindowByTitle(kTitle)) != os::kNoWindow; }, kWaitMs)) {
    return Failure("pinpad start: the window \"MyPinPad\" did not appear");
  }
  std::cout << "pin pad started (window " << window << ")\n";
  return kExitOk;
}

int Stop() {
  os::WindowHandle window = os::FindWindowByTitle(kTitle);
  if (window == os::kNoWindow) return Failure("pinpad stop: no pin pad is running");
  if (!os::SendWindowMessage(window, os::kMsgClose, 0, 0, kWaitMs) ||
      !WaitUntil([&] { return !os::IsWindowAlive(window); }, kWaitMs)) {
    return Failure("pinpad stop: the pin pad did not close its window");
  }
  std::cout << "pin pad stopped\n";
  return kExitOk;
}

int RunPinPad(const Args& args) {
  if (args.size() != 1) return UsageError("pinpad: expected start or stop (try 'atmctl pinpad --help')");
  if (args[0] == "start") return Start();
  if (args[0] == "stop") return Stop();
  return UsageError("pinpad: unknown command '" + args[0] + "' (expected start or stop)");
}

const AtmctlCommand kPinPad{{"pinpad", "start or stop the PIN pad window stand-in", kPinPadHelp, RunPinPad}};

}  // namespace
}  // namespace atmctl
