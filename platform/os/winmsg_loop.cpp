// The receiving side of window messages: each thread's endpoint and its
// message loop.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "os/clock.h"
#include "os/internal/winmsg_records.h"
#include "os/internal/winmsg_thread.h"
#include "os/local_socket.h"
#include "os/sync.h"
#include "os/winmsg.h"

namespace os {
namespace winmsg_internal {
namespace {

// A sender writes its packet right after connecting; a connection that stays
// silent longer than this is dropped.
constexpr int kPacketWaitMs = 1000;

// Real milliseconds left until `deadline` (kInfinite stays infinite).
int RemainingMs(std::uint64_t deadline, DWORD timeoutMs) {
  // For poll, -1 means wait without limit, and the deadline passed along is then ignored.
  if (timeoutMs == kInfinite) return -1;
  std::uint64_t now = NowMs();
  // The test for a passed deadline keeps the unsigned subtraction from wrapping: deadline 5000 at
  // time 4800 gives 200, at time 5001 it gives 0.
  return now >= deadline ? 0 : static_cast<int>(deadline - now);
}

// The eventfds of the threads that asked for a wake-up, by their key.
std::mutex g_wakeLock;
// Keys count up from 1 and are not reused, so the key of an ended thread finds no entry here,
// while its descriptor number may already belong to something else.
std::map<MessageThread, int> g_wakeFds;  // guarded by g_wakeLock

// Takes a pending wake-up; true when there was one.
bool TakeWake(const ThreadState& thread) {
  std::uint64_t count = 0;
  // The eventfd is non-blocking, so the read fails at once when nothing is pending. A successful
  // read resets its counter, so three wake-ups before a wait count as one.
  return thread.wakeFd >= 0 && read(thread.wakeFd, &count, sizeof count) == sizeof count;
}

}  // namespace

// The entry leaves the map before the descriptor is closed. WakeMessageThread writes while holding
// the same lock, so it cannot hit a descriptor number that was closed and given out again.
void CloseWake(ThreadState& thread) {
  if (thread.wakeFd < 0) return;
  {
    std::lock_guard lock(g_wakeLock);
    g_wakeFds.erase(thread.wakeId);
  }
  close(thread.wakeFd);
  thread.wakeFd = -1;
}

// Opens the endpoint on first need; later calls find listenFd set and return true. The thread id
// and the sequence keep names apart when several threads open endpoints, or one thread closes its
// endpoint and opens another.
bool EnsureEndpoint(ThreadState& thread) {
  if (thread.listenFd >= 0) return true;
  static std::atomic<unsigned> sequence{0};
  std::string name = "q-" + std::to_string(getpid()) + "-" + std::to_string(syscall(SYS_gettid)) + "-" +
                     std::to_string(sequence++) + ".sock";
  std::filesystem::path path = WinmsgFolder() / name;
  // The listener must be non-blocking: ServiceOneConnection calls accept4 just to see whether
  // anyone is waiting.
  int fd = ListenLocalSocket(path, SOCK_SEQPACKET | SOCK_NONBLOCK, SOMAXCONN);
  if (fd < 0) return false;
  thread.listenFd = fd;
  thread.endpointPath = path;
  return true;
}

void CloseEndpoint(ThreadState& thread) {
  if (thread.listenFd < 0) return;
  unlink(thread.endpointPath.c_str());
  close(thread.listenFd);
  thread.listenFd = -1;
  thread.endpointPath.clear();
}

// Returns true once a connection was accepted, even if its packet was dropped, so a caller can
// loop until the queue is empty. The procedure for a sent message runs inside this call.
bool ServiceOneConnection(ThreadState& thread) {
  if (thread.listenFd < 0) return false;
  // The accepted socket does not inherit the listener's non-blocking mode, so the poll below is
  // what limits the wait for a silent sender.
  int connection = accept4(thread.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return false;
  Packet packet;
  pollfd ready{connection, POLLIN, 0};
  ssize_t n = poll(&ready, 1, kPacketWaitMs) == 1 ? recv(connection, &packet, sizeof(packet), 0) : -1;
  if (n == static_cast<ssize_t>(sizeof(packet)) && packet.magic == kPacketMagic) {
    if (packet.kind == PacketKind::Post) {
      // A post is just queued here; its procedure runs when the thread's loop dispatches the
      // message.
      thread.posted.push_back(WindowMessage{packet.window, packet.message, packet.wParam, packet.lParam});
    } else if (packet.kind == PacketKind::Send) {
      Reply reply;
      // handled stays 0 when the window is not, or no longer, this thread's; AwaitReply turns that
      // into a failed send.
      reply.handled = CallOwnProcedure(packet.window, packet.message, packet.wParam, packet.lParam, reply.answer) ? 1 : 0;
      // The sender may have timed out and closed its end. MSG_NOSIGNAL turns that into an ignored
      // error instead of a SIGPIPE that would end the process.
      send(connection, &reply, sizeof(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
  close(connection);
  return true;
}

}  // namespace winmsg_internal

MessageWait WaitWindowMessage(WindowMessage& out, DWORD timeoutMs) {
  winmsg_internal::ThreadState& thread = winmsg_internal::CurrentThread();
  const std::uint64_t deadline = NowMs() + (timeoutMs == kInfinite ? 0 : timeoutMs);
  for (;;) {
    // Queued posts come before a pending quit, so messages already taken in are returned first.
    // Connections not yet accepted do not hold up the quit.
    if (!thread.posted.empty()) {
      out = thread.posted.front();
      thread.posted.pop_front();
      return MessageWait::Message;
    }
    if (thread.quitPending) {
      thread.quitPending = false;
      return MessageWait::Quit;
    }
    // Take everything already waiting before blocking.
    if (winmsg_internal::ServiceOneConnection(thread)) continue;
    // Checked after the connections, so a waiting message wins over a wake-up. A wake-up ends even
    // an infinite wait with TimedOut.
    if (winmsg_internal::TakeWake(thread)) return MessageWait::TimedOut;
    int remaining = winmsg_internal::RemainingMs(deadline, timeoutMs);
    if (remaining == 0) return MessageWait::TimedOut;
    pollfd ready[2];
    nfds_t count = 0;
    if (thread.listenFd >= 0) ready[count++] = {thread.listenFd, POLLIN, 0};
    if (thread.wakeFd >= 0) ready[count++] = {thread.wakeFd, POLLIN, 0};
    if (count == 0) {
      // No window yet: nothing can arrive but the time-out.
      SleepReal(remaining < 0 ? 1000 : static_cast<DWORD>(remaining));
      continue;
    }
    // The poll results are not examined, since the next round checks each source itself. The short
    // sleep keeps a lasting poll error from turning the loop into a busy spin.
    if (poll(ready, count, remaining) < 0 && errno != EINTR) SleepReal(1);
  }
}

// A wake-up from WakeMessageThread also gives false here, as the wait then ends with TimedOut.
bool GetWindowMessage(WindowMessage& out) { return WaitWindowMessage(out, kInfinite) == MessageWait::Message; }

// The state belongs to the calling thread, so no lock is needed and no other thread's loop is
// affected.
void PostQuit(int exitCode) {
  winmsg_internal::ThreadState& thread = winmsg_internal::CurrentThread();
  thread.quitPending = true;
  thread.quitCode = exitCode;
}

int QuitCode() { return winmsg_internal::CurrentThread().quitCode; }

// The eventfd is made on the first call and the same key is returned from then on. If it cannot be
// made the result is 0, a key WakeMessageThread will not find because keys start at 1.
MessageThread CurrentMessageThread() {
  static std::atomic<MessageThread> next{1};
  winmsg_internal::ThreadState& thread = winmsg_internal::CurrentThread();
  if (thread.wakeFd < 0) {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return 0;
    thread.wakeFd = fd;
    thread.wakeId = next++;
    std::lock_guard lock(winmsg_internal::g_wakeLock);
    winmsg_internal::g_wakeFds[thread.wakeId] = fd;
  }
  return thread.wakeId;
}

void WakeMessageThread(MessageThread thread) {
  std::lock_guard lock(winmsg_internal::g_wakeLock);
  auto it = winmsg_internal::g_wakeFds.find(thread);
  if (it == winmsg_internal::g_wakeFds.end()) return;
  const std::uint64_t one = 1;
  (void)!write(it->second, &one, sizeof one);
}

}  // namespace os
