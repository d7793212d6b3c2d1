/*
 * Holds one set of atomic flags that the command thread sets around each command and other threads
 * read without a lock.
 */
#include "running_command.h"

#include "os/clock.h"

namespace xfs_host {

RunningCommand& RunningCommand::Instance() {
  static RunningCommand instance;
  return instance;
}

void RunningCommand::Begin(std::uint64_t deadlineMs) {
  deadline_ = deadlineMs;
  cancelled_ = false;
  // Set last, so a poll that sees the command active no longer sees the previous command's
  // deadline or cancel flag.
  active_ = true;
}

void RunningCommand::Cancel() {
  if (active_) cancelled_ = true;
}

void RunningCommand::End() {
  active_ = false;
  cancelled_ = false;
  deadline_ = 0;
}

bool RunningCommand::TimedOut() const { return active_ && DeadlinePassed(deadline_); }

bool RunningCommand::Cancelled() const { return active_ && cancelled_; }

std::uint64_t DeadlineFromNow(std::uint64_t timeoutMs) { return timeoutMs == 0 ? 0 : os::NowMs() + timeoutMs; }

bool DeadlinePassed(std::uint64_t deadlineMs) { return deadlineMs != 0 && os::NowMs() >= deadlineMs; }

}  // namespace xfs_host
