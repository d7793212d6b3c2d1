#pragma once
// Runs a task once after a delay, however often it is asked for meanwhile:
// changes that come close together are handled once. Server thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "server/server_types.h"

namespace atmhub::panel {

class SettleTimer {
 public:
  SettleTimer(asio::io_context& io, std::chrono::milliseconds delay);
  SettleTimer(const SettleTimer&) = delete;
  SettleTimer& operator=(const SettleTimer&) = delete;

  // Runs `task` once the delay has passed, unless a run is already waiting
  // (then `task` is dropped: the waiting one does the work).
  void Arm(std::function<void()> task);
  // Drops the waiting run, if any; the next Arm waits afresh.
  void Stop();
  bool armed() const { return armed_; }

 private:
  asio::steady_timer timer_;
  std::chrono::milliseconds delay_;
  bool armed_ = false;
  // Counts the waits: the end of a wait that was stopped (it still runs,
  // cancelled) finds a newer count and leaves the current one alone.
  std::uint64_t wait_ = 0;
  // Last, so it goes first: a wait ended by the timer's destruction finds it
  // gone and touches nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace atmhub::panel
