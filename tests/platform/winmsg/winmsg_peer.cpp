// A window owner in a process of its own, for the window message tests.
//   winmsg_peer TITLE          runs a message loop until its window is closed
//   winmsg_peer TITLE --hang   creates the window and never looks at messages
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "os/device_root.h"
#include "os/winmsg.h"
#include "peer_messages.h"

namespace {

std::int64_t PeerProcedure(os::WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                           std::int64_t lParam) {
  switch (message) {
    case winmsg_test::kMsgCompute:
      return static_cast<std::int64_t>(wParam) * 2 + lParam;
    case winmsg_test::kMsgRecord:
      std::printf("post %llu\n", static_cast<unsigned long long>(wParam));
      std::fflush(stdout);
      return 0;
    case winmsg_test::kMsgCallMeBack:
      return os::SendWindowMessage(wParam, winmsg_test::kMsgCallback, 0, lParam, 2000) ? 1 : 0;
    case os::kMsgDestroy:
      os::PostQuit(0);
      return 0;
    default:
      return os::DefaultWindowProcedure(window, message, wParam, lParam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  os::SetPrivateUmask();
  if (argc < 2) {
    std::fprintf(stderr, "usage: winmsg_peer TITLE [--hang]\n");
    return 2;
  }
  bool hang = argc > 2 && std::strcmp(argv[2], "--hang") == 0;
  os::RegisterWindowClass("Peer", PeerProcedure);
  os::WindowHandle window = os::CreateTopLevelWindow("Peer", argv[1]);
  if (window == os::kNoWindow) return 1;
  std::printf("ready %llu\n", static_cast<unsigned long long>(window));
  std::fflush(stdout);
  if (hang) {
    for (;;) pause();
  }
  os::WindowMessage message;
  while (os::GetWindowMessage(message)) os::DispatchWindowMessage(message);
  return os::QuitCode();
}
