// The simulator's side of the text terminal: the input part of the shared
// block and the window message records that announce keys, as the service
// takes them in.
//
// Input: the first 1025 bytes are the input part (key count, then key codes;
// zero-filled when short). The rest are message records of 1 + 40 bytes: a
// control byte and the bytes of one wire packet. Control bit 0 addresses the
// packet to the test's window, bit 1 gives it the right magic, bits 2-7 cut
// that many bytes off its end. Each record travels over a fresh connection to
// the window thread's endpoint, is taken in by the platform layer and
// dispatched; the window procedure reads the input part with the service's
// reader for the key messages.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "TtuSimulatorProtocol.h"
#include "fuzz_root.h"
#include "os/internal/winmsg_thread.h"
#include "os/local_socket.h"
#include "os/winmsg.h"
#include "sim_block_layout.h"
#include "sim_input_part.h"

namespace {

constexpr std::size_t kRecordBytes = 1 + sizeof(os::winmsg_internal::Packet);

SimSharedBlock g_block;

std::int64_t Procedure(os::WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
  switch (message) {
    case WM_SP_NUMBER_PRESS:
    case WM_SP_KEY_PRESS:
    case WM_SP_ENTER_PRESS:
    case WM_SP_COMMAND_PRESS: {
      const std::uint8_t key = sim_input::NewestKey(&g_block);
      if (key == ttu_sim::kKeyClear) {
        sim_input::TrimAfterErase(&g_block);
      } else if (key == ttu_sim::kKeyCancel || key == ttu_sim::kKeyEnter) {
        sim_input::Zero(&g_block);
      }
      return ttu_sim::IsPrintableKey(key) ? 1 : 0;
    }
    default:
      return os::DefaultWindowProcedure(window, message, wParam, lParam);
  }
}

os::WindowHandle Window() {
  static const os::WindowHandle window = [] {
    fuzz_support::PrivateRoot();
    os::RegisterWindowClass("FuzzSimInput", Procedure);
    return os::CreateTopLevelWindow("FuzzSimInput", "Fuzz Sim Input");
  }();
  return window;
}

void Deliver(const std::uint8_t* record, os::WindowHandle window) {
  os::winmsg_internal::Packet packet;
  std::memcpy(&packet, record + 1, sizeof(packet));
  const std::uint8_t control = record[0];
  if (control & 1) packet.window = window;
  if (control & 2) packet.magic = os::winmsg_internal::kPacketMagic;
  const std::size_t cut = std::min<std::size_t>(control >> 2, sizeof(packet));
  os::winmsg_internal::ThreadState& thread = os::winmsg_internal::CurrentThread();
  const int fd = os::ConnectLocalSocket(thread.endpointPath, SOCK_SEQPACKET, true);
  if (fd < 0) return;
  send(fd, &packet, sizeof(packet) - cut, MSG_NOSIGNAL | MSG_DONTWAIT);
  // A send waits for its answer; closing first lets the taker see the end.
  shutdown(fd, SHUT_WR);
  os::winmsg_internal::ServiceOneConnection(thread);
  close(fd);
  os::WindowMessage message;
  while (os::WaitWindowMessage(message, 0) == os::MessageWait::Message) os::DispatchWindowMessage(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const os::WindowHandle window = Window();
  std::memset(&g_block, 0, sizeof(g_block));
  const std::size_t inputBytes = std::min(size, ttu_sim::kInputPartBytes);
  std::memcpy(reinterpret_cast<std::uint8_t*>(&g_block) + ttu_sim::kInputCount, data, inputBytes);
  for (std::size_t at = inputBytes; at + kRecordBytes <= size; at += kRecordBytes) Deliver(data + at, window);
  // What a read does when a key arrives without a message of its own.
  sim_input::Count(&g_block);
  sim_input::NewestKey(&g_block);
  sim_input::TrimAfterErase(&g_block);
  return 0;
}
