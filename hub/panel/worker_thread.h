#pragma once
// One thread for blocking work of the panel (machine actions, or reading the
// machine's state), so the server's thread never waits on a file lock or the
// terminal simulator. Tasks run one at a time in the order posted.
// Post() from any thread; the destructor finishes the running task and drops
// the rest. The thread takes no SIGTERM or SIGINT: they go to the server's thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace atmhub::panel {

class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void Post(std::function<void()> task);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace atmhub::panel
