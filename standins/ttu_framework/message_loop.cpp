#include "message_loop.h"

#include "os/sync.h"
#include "os/winmsg.h"

namespace ttu_framework {
namespace {

// Without a wake-up (the system had no eventfd to give), the wait looks at the
// stop request this often.
constexpr DWORD kStopCheckMs = 50;

}  // namespace

// Runs the procedures of the windows this thread created (the device's
// service window) until stop is requested. A quit posted on this thread also
// ends the service. The stop request wakes the wait, so an idle service does
// not wake up on a timer.
void RunThreadMessageLoop(xfs_host::StopSignal& stop) {
  const os::MessageThread self = os::CurrentMessageThread();
  if (self != 0) stop.OnRequest([self] { os::WakeMessageThread(self); });
  const DWORD waitMs = self != 0 ? os::kInfinite : kStopCheckMs;
  os::WindowMessage message;
  while (!stop.Requested()) {
    switch (os::WaitWindowMessage(message, waitMs)) {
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
