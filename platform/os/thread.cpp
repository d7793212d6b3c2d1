// Threads with an exit code and a timed join.
#include "os/thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "os/sync.h"

namespace os {

namespace {
// Exit code of a thread whose body let an exception escape.
constexpr DWORD kExceptionExitCode = 1;
}  // namespace

struct Thread::State {
  std::mutex mutex;
  std::condition_variable ended;
  std::thread thread;
  bool started = false;
  bool finished = false;
  bool detached = false;
  std::atomic<DWORD> exitCode{kStillActive};
  std::mutex joinMutex;  // one std::thread::join at a time
};

Thread::Thread() : state_(std::make_shared<State>()) {}

Thread::~Thread() {
  bool mustWait;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    mustWait = state_->started && !state_->detached;
  }
  if (mustWait) Join(kInfinite);
}

bool Thread::Start(std::function<DWORD()> body) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->started || !body) return false;
  // The new thread holds its own reference to the state, so a detached thread
  // may outlive this object.
  std::shared_ptr<State> state = state_;
  try {
    state_->thread = std::thread([state, body = std::move(body)] {
      DWORD code;
      try {
        code = body();
      } catch (...) {
        code = kExceptionExitCode;
      }
      std::lock_guard<std::mutex> done(state->mutex);
      state->exitCode.store(code);
      state->finished = true;
      state->ended.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  state_->started = true;
  return true;
}

bool Thread::Join(DWORD timeoutMs) {
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!state_->started || state_->detached) return false;
    const auto isFinished = [this] { return state_->finished; };
    if (timeoutMs == kInfinite) {
      state_->ended.wait(lock, isFinished);
    } else if (!state_->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), isFinished)) {
      return false;
    }
  }
  // The body has returned; reap the thread itself (it is about to end).
  std::lock_guard<std::mutex> join(state_->joinMutex);
  if (state_->thread.joinable()) state_->thread.join();
  return true;
}

DWORD Thread::ExitCode() const { return state_->exitCode.load(); }

bool Thread::Running() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->started && !state_->finished;
}

bool Thread::Started() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->started;
}

void Thread::Detach() {
  std::lock_guard<std::mutex> join(state_->joinMutex);
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->started || state_->detached) return;
  if (state_->thread.joinable()) state_->thread.detach();
  state_->detached = true;
}

}  // namespace os
