// The sending side of window messages (timed send, post) and the lookup of
// top-level windows by title.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "os/clock.h"
#include "os/internal/winmsg_records.h"
#include "os/internal/winmsg_thread.h"
#include "os/local_socket.h"
#include "os/winmsg.h"

namespace os {
namespace {

using winmsg_internal::Packet;
using winmsg_internal::PacketKind;

// Pause between two connection attempts while the owner's queue is full.
constexpr DWORD kConnectRetryMs = 2;

// Connects to the endpoint of a live window's thread. A full queue is retried
// until `deadline` (a post passes 0: no retry). -1 when the window is gone,
// its owner does not listen, or the time ran out.
int ConnectToOwner(WindowHandle window, std::uint64_t deadline) {
  winmsg_internal::WindowRecord record;
  // The record is read once, before the retries, so the endpoint name stays the same even if the
  // window vanishes meanwhile; the connect then fails with another error and ends the loop.
  if (!winmsg_internal::ReadLiveRecord(window, record)) return -1;
  std::filesystem::path endpoint = winmsg_internal::WinmsgFolder() / record.endpoint;
  for (;;) {
    int fd = ConnectLocalSocket(endpoint, SOCK_SEQPACKET, true);
    // EAGAIN is the one error that is retried. With deadline 0 the time test is true at once, so a
    // post makes a single attempt.
    if (fd >= 0 || errno != EAGAIN || NowMs() >= deadline) return fd;
    SleepReal(kConnectRetryMs);
  }
}

bool SendPacket(int fd, PacketKind kind, WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                std::int64_t lParam) {
  Packet packet;
  packet.kind = kind;
  packet.window = window;
  packet.message = message;
  packet.wParam = wParam;
  packet.lParam = lParam;
  // MSG_DONTWAIT keeps a full socket from blocking the caller, and MSG_NOSIGNAL reports a closed
  // peer as an error instead of a signal. Anything but a whole packet counts as failure.
  return send(fd, &packet, sizeof(packet), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(sizeof(packet));
}

// Waits for the answer on `fd` until `deadline`, handling messages sent to the
// calling thread's own windows meanwhile.
bool AwaitReply(int fd, std::uint64_t deadline, std::int64_t& answer) {
  winmsg_internal::ThreadState& thread = winmsg_internal::CurrentThread();
  for (;;) {
    std::uint64_t now = NowMs();
    // Time spent in the thread's own procedures below counts against the deadline, and a reply
    // that arrives during such a late call is not read.
    if (now >= deadline) return false;
    // Built afresh each round, because a procedure run by ServiceOneConnection may create the
    // thread's first window or destroy its last, which changes listenFd.
    pollfd ready[2] = {{fd, POLLIN, 0}, {thread.listenFd, POLLIN, 0}};
    int count = thread.listenFd >= 0 ? 2 : 1;
    int n = poll(ready, static_cast<nfds_t>(count), static_cast<int>(deadline - now));
    if (n < 0 && errno != EINTR) return false;
    // If A sends to B while B sends to A, each one answers the other here; without this both would
    // wait until their time-outs.
    if (count == 2 && (ready[1].revents & POLLIN) != 0) winmsg_internal::ServiceOneConnection(thread);
    // A hang-up is handled like data: recv then returns 0 bytes, which fails the size test below
    // and ends the wait early.
    if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      winmsg_internal::Reply reply;
      ssize_t got = recv(fd, &reply, sizeof(reply), MSG_DONTWAIT);
      // Nothing can be read yet, so go back to waiting; the deadline is checked again at the top.
      if (got < 0 && errno == EAGAIN) continue;
      if (got != static_cast<ssize_t>(sizeof(reply)) || reply.magic != winmsg_internal::kPacketMagic ||
          reply.handled == 0) {
        return false;  // the owner closed the connection without an answer
      }
      answer = reply.answer;
      return true;
    }
  }
}

}  // namespace

bool SendWindowMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                       DWORD timeoutMs, std::int64_t* answer) {
  std::int64_t result = 0;
  // False means the window is not the calling thread's, and the message then goes through the
  // socket. A direct call runs to its end whatever `timeoutMs` says.
  bool ok = winmsg_internal::CallOwnProcedure(window, message, wParam, lParam, result);
  if (!ok) {
    // One deadline covers both connecting and waiting: if 300 of 1000 ms pass on a full queue,
    // about 700 remain for the answer.
    const std::uint64_t deadline = NowMs() + timeoutMs;
    int fd = ConnectToOwner(window, deadline);
    if (fd < 0) return false;
    // False does not prove that the procedure did not run: it may have answered after the
    // deadline.
    ok = SendPacket(fd, PacketKind::Send, window, message, wParam, lParam) && AwaitReply(fd, deadline, result);
    close(fd);
  }
  // On failure the caller's variable keeps its old value.
  if (ok && answer != nullptr) *answer = result;
  return ok;
}

// Success means the packet was handed to the socket, not that a procedure has run. A post to the
// caller's own window takes the same way and comes out of a later wait.
bool PostWindowMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
  int fd = ConnectToOwner(window, 0);
  if (fd < 0) return false;
  bool ok = SendPacket(fd, PacketKind::Post, window, message, wParam, lParam);
  // Closing at once loses nothing: a packet already sent stays readable for the owner.
  close(fd);
  return ok;
}

// Works on a list taken at the start, so windows created during the visits are left out. Each
// record is read again just before its visit, which skips windows that vanished meanwhile.
void EnumerateWindows(const std::function<bool(WindowHandle window)>& visit) {
  for (WindowHandle window : winmsg_internal::ListRecordHandles()) {
    winmsg_internal::WindowRecord record;
    if (winmsg_internal::ReadLiveRecord(window, record) && !visit(window)) return;
  }
}

// Handles come in rising order, so of several windows with the same title the oldest is returned.
WindowHandle FindWindowByTitle(std::string_view title) {
  for (WindowHandle window : winmsg_internal::ListRecordHandles()) {
    winmsg_internal::WindowRecord record;
    if (winmsg_internal::ReadLiveRecord(window, record) && record.title == title) return window;
  }
  return kNoWindow;
}

// `title` is changed on success alone. The text comes from the record file, so windows of other
// processes work too.
bool GetWindowTitle(WindowHandle window, std::string& title) {
  winmsg_internal::WindowRecord record;
  if (!winmsg_internal::ReadLiveRecord(window, record)) return false;
  title = record.title;
  return true;
}

bool GetWindowClassName(WindowHandle window, std::string& className) {
  winmsg_internal::WindowRecord record;
  if (!winmsg_internal::ReadLiveRecord(window, record)) return false;
  className = record.className;
  return true;
}

// Like the other lookups it goes through ReadLiveRecord, so asking about a dead owner's window
// also removes its files.
bool IsWindowAlive(WindowHandle window) {
  winmsg_internal::WindowRecord record;
  return winmsg_internal::ReadLiveRecord(window, record);
}

}  // namespace os
