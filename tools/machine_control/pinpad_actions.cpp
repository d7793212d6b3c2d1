#include "machine_control/pinpad_actions.h"

#include "os/process.h"
#include "os/winmsg.h"
#include "machine_control/standin_programs.h"

namespace machine_control {
namespace {

constexpr const char* kTitle = "MyPinPad";
constexpr int kWaitMs = 5000;

}  // namespace

bool PinPadRunning() { return os::FindWindowByTitle(kTitle) != os::kNoWindow; }

std::string StartPinPad(const std::function<std::string(const std::string& program)>& start) {
  if (PinPadRunning()) return "";
  const std::string program = (ProgramFolder() / "mypinpad").string();
  if (start) {
    if (std::string problem = start(program); !problem.empty()) return problem;
  } else if (!os::StartDetachedProgram(program, {})) {
    return "cannot start " + program;
  }
  if (!WaitUntil(PinPadRunning, kWaitMs)) return "the window \"MyPinPad\" did not appear";
  return "";
}

std::string StopPinPad() {
  os::WindowHandle window = os::FindWindowByTitle(kTitle);
  if (window == os::kNoWindow) return "no pin pad is running";
  if (!os::SendWindowMessage(window, os::kMsgClose, 0, 0, kWaitMs) ||
      !WaitUntil([&] { return !os::IsWindowAlive(window); }, kWaitMs)) {
    return "the pin pad did not close its window";
  }
  return "";
}

}  // namespace machine_control
