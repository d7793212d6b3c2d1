/*
 * Arm starts a single wait, and Stop makes its handler do nothing by moving the count on.
 */
#include "panel/settle_timer.h"

namespace atmhub::panel {

SettleTimer::SettleTimer(asio::io_context& io, std::chrono::milliseconds delay) : timer_(io), delay_(delay) {}

void SettleTimer::Arm(std::function<void()> task) {
  if (armed_) return;
  armed_ = true;
  timer_.expires_after(delay_);
  timer_.async_wait(
      [this, alive = std::weak_ptr<bool>(alive_), wait = ++wait_, task = std::move(task)](error_code error) {
        if (!alive.lock() || wait != wait_) return;
        // Cleared before the task runs, so the task itself can arm the next wait.
        armed_ = false;
        if (!error) task();
      });
}

void SettleTimer::Stop() {
  timer_.cancel();
  armed_ = false;
  ++wait_;
}

}  // namespace atmhub::panel
