#pragma once
// Threads with an exit code and a timed join.
#include <atomic>
#include <functional>
#include <memory>

#include "os/types.h"

namespace os {

inline constexpr DWORD kStillActive = 259;

// One thread. Start() runs `body` on a new thread; its return value becomes the
// exit code. ExitCode() is kStillActive (259) while the body runs. Join waits
// at most `timeoutMs` real milliseconds (kInfinite: forever) and returns true
// once the thread has ended. Detach() gives up the thread: it may go on
// running, and the Thread object may be destroyed. Destroying a Thread whose
// body still runs and that was not detached waits for it.
// All members may be called from any thread except the thread itself.
class Thread {
 public:
  Thread();
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool Start(std::function<DWORD()> body);
  bool Join(DWORD timeoutMs);
  DWORD ExitCode() const;
  bool Running() const;
  bool Started() const;
  void Detach();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace os
