#include "message_loop.h"

#include "os/winmsg.h"

namespace ttu_framework {
namespace {

// How long one wait for a window message lasts before the stop request is
// looked at again.
constexpr DWORD kStopCheckMs = 50;

}  // namespace

// Runs the procedures of the windows this thread created (the device's
// service window) until stop is requested. A quit posted on this thread also
// ends the service.
void RunThreadMessageLoop(xfs_host::StopSignal& stop) {
  os::WindowMessage message;
  while (!stop.Requested()) {
    switch (os::WaitWindowMessage(message, kStopCheckMs)) {
      case os::MessageWait::Message:
        os::DispatchWindowMessage(message);
        break;
      case os::MessageWait::Quit:
        stop.Request();
        break;
      case os::MessageWait::TimedOut:
        break;
    }
  }
}

}  // namespace ttu_framework
