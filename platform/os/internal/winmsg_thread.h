#pragma once
// Private to the platform layer: the per-thread side of window messages (the
// thread's endpoint and its queue of posted messages), the process's window
// table, and the packets that travel between threads.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>

#include "os/winmsg.h"

namespace os::winmsg_internal {

inline constexpr std::uint32_t kPacketMagic = 0x41574D31;

enum class PacketKind : std::uint32_t { Post = 1, Send = 2 };

// One message on the wire (one seqpacket datagram per connection).
struct Packet {
  std::uint32_t magic = kPacketMagic;
  PacketKind kind = PacketKind::Post;
  std::uint64_t window = 0;
  std::uint32_t message = 0;
  std::uint32_t reserved = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
};

// The answer to a Send.
struct Reply {
  std::uint32_t magic = kPacketMagic;
  std::uint32_t handled = 0;  // 0: the window is not (or no longer) there
  std::int64_t answer = 0;
};

// What a thread needs to own windows. Created on first use by each thread;
// at thread end its remaining windows vanish and its endpoint is closed.
struct ThreadState {
  ThreadState() = default;
  ~ThreadState();
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  int listenFd = -1;                       // endpoint socket, -1 while the thread owns no window
  std::filesystem::path endpointPath;      // its file
  std::deque<WindowMessage> posted;        // posts taken in but not yet returned by a wait
  bool quitPending = false;
  int quitCode = 0;
  int windowCount = 0;
  int wakeFd = -1;             // eventfd that WakeMessageThread signals, -1 until asked for
  MessageThread wakeId = 0;    // this thread's key for WakeMessageThread
};

ThreadState& CurrentThread();

// Opens the calling thread's endpoint when it has none. False on failure.
bool EnsureEndpoint(ThreadState& thread);
// Closes the endpoint; waiting senders fail.
void CloseEndpoint(ThreadState& thread);
// Forgets the thread's wake-up and closes its eventfd (at thread end).
void CloseWake(ThreadState& thread);

// Takes one waiting connection off the calling thread's endpoint, if any: a
// Send is answered by the window's procedure at once, a Post is appended to
// `posted`. Returns false when no connection was waiting.
bool ServiceOneConnection(ThreadState& thread);

// Runs the procedure of a window owned by the calling thread. False (and no
// call) when the window is not the calling thread's.
bool CallOwnProcedure(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                      std::int64_t& answer);

}  // namespace os::winmsg_internal
