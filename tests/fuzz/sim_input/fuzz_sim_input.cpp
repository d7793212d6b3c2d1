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
// dispatched; on a key message the window procedure takes the new codes of
// the input part with the service's reader, the way a read does.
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
// Codes of the input part the "read" has handled, as the read session keeps it.
std::size_t g_handled = 0;

// Takes every code after the handled ones, in order, as a read does on each
// key message: Clear erases the last character (backspace mode) or the whole
// input, Enter and Cancel end the read, a printable key is kept, anything
// else is dropped.
std::int64_t TakeNewKeys(bool backspaceMode) {
  if (sim_input::Count(&g_block) < g_handled) g_handled = 0;
  std::int64_t printable = 0;
  while (g_handled < sim_input::Count(&g_block)) {
    const std::uint8_t key = sim_input::KeyAt(&g_block, g_handled++);
    if (key == ttu_sim::kKeyClear) {
      g_handled = backspaceMode ? sim_input::TrimAfterErase(&g_block, g_handled)
                                : sim_input::DropHandled(&g_block, g_handled);
    } else if (key == ttu_sim::kKeyCancel || key == ttu_sim::kKeyEnter) {
      sim_input::Zero(&g_block);
      g_handled = 0;
    } else if (ttu_sim::IsPrintableKey(key)) {
      ++printable;
    }
  }
  return printable;
}

std::int64_t Procedure(os::WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
  switch (message) {
    case WM_SP_NUMBER_PRESS:
    case WM_SP_KEY_PRESS:
    case WM_SP_ENTER_PRESS:
    case WM_SP_COMMAND_PRESS:
      // The service ignores a key message's parameters; here bit 0 of
      // wParam picks the erasing form.
      return TakeNewKeys((wParam & 1) != 0);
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
  g_handled = 0;
  const std::size_t inputBytes = std::min(size, ttu_sim::kInputPartBytes);
  std::memcpy(reinterpret_cast<std::uint8_t*>(&g_block) + ttu_sim::kInputCount, data, inputBytes);
  for (std::size_t at = inputBytes; at + kRecordBytes <= size; at += kRecordBytes) Deliver(data + at, window);
  // A key whose message was lost is taken with the next read's look.
  TakeNewKeys(true);
  return 0;
}
