#pragma once
// The time-out and cancel state of the command that runs on the command
// thread, which the device polls through IsCommandTimedOut and
// IsCommandCancelled. Process-wide; every member is thread-safe.
#include <atomic>
#include <cstdint>

namespace xfs_host {

class RunningCommand {
 public:
  static RunningCommand& Instance();

  // A command starts; `deadlineMs` is on os::NowMs(), 0 for none.
  void Begin(std::uint64_t deadlineMs);
  void Cancel();
  void End();

  // True once the running command's deadline has passed / it was cancelled.
  bool TimedOut() const;
  bool Cancelled() const;

 private:
  std::atomic<bool> active_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<std::uint64_t> deadline_{0};
};

// The deadline of a command with `timeoutMs` (0: none) accepted now.
std::uint64_t DeadlineFromNow(std::uint64_t timeoutMs);
bool DeadlinePassed(std::uint64_t deadlineMs);

}  // namespace xfs_host
