#pragma once
// The request to end a service, and SIGTERM/SIGINT turned into that request.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace xfs_host {

// A one-way flag: once requested it stays requested. Thread-safe.
class StopSignal {
 public:
  void Request();
  bool Requested() const;
  // Blocks until requested.
  void Wait();
  // Waits at most `ms` real milliseconds; true when requested.
  bool WaitFor(std::uint32_t ms);
  // Calls `callback` once, on the requesting thread, when stop is requested
  // (at once when it already is). A later call replaces an earlier callback
  // that has not run yet. The callback must not block.
  void OnRequest(std::function<void()> callback);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool requested_ = false;
  std::function<void()> callback_;
};

// While it lives, SIGTERM and SIGINT request `stop` instead of ending the
// process; the handlers in place before are restored by the destructor. One
// instance per process at a time.
class TerminationSignals {
 public:
  explicit TerminationSignals(StopSignal& stop);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::thread watcher_;
};

}  // namespace xfs_host
