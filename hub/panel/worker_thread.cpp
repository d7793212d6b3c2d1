#include "panel/worker_thread.h"

#include <signal.h>

#include <utility>

namespace atmhub::panel {
namespace {

// Blocks the stop signals (SIGTERM, SIGINT) in the calling thread while it
// lives, so a thread started meanwhile inherits that mask. Fault signals stay
// open: a guarded call in a worker must still catch its fault.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, &saved_);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// The worker thread starts with SIGTERM and SIGINT blocked: they then always
// go to the server's thread, whose signal set stops the hub, never to a
// worker waiting for a task.
template <class Body>
std::thread StartBlockingSignals(Body body) {
  StopSignalsBlocked blocked;
  return std::thread(std::move(body));
}

}  // namespace

WorkerThread::WorkerThread() : thread_(StartBlockingSignals([this] { Run(); })) {}

WorkerThread::~WorkerThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    tasks_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

void WorkerThread::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    if (stop_) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace atmhub::panel
