/*
 * Runs posted tasks one after another on a single thread, in the order they were posted.
 * Destruction drops the tasks still queued and waits for the running one to end.
 */
#include "action_worker.h"

namespace atmhub::panel {

ActionWorker::ActionWorker() : thread_([this] { Run(); }) {}

ActionWorker::~ActionWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    tasks_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

void ActionWorker::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ActionWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    if (stop_) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Unlocked while the task runs, so Post does not wait for it and a task may itself post.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace atmhub::panel
