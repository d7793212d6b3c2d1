#pragma once
// An io_context that a test drives by hand in place of the server thread, so
// it can put "stop", "start", a late completion and a broadcast in the order
// it wants: handlers run only inside these calls, on the calling thread, one
// at a time. Work posted from other threads (a worker's result) waits in the
// queue until the test runs it.
//
// One thread (the test's) only. Outlives every object that was given
// context().
#include <chrono>
#include <cstddef>
#include <functional>

#include "server/server_types.h"

namespace hub_fakes {

class SteppedIo {
 public:
  SteppedIo();
  ~SteppedIo();
  SteppedIo(const SteppedIo&) = delete;
  SteppedIo& operator=(const SteppedIo&) = delete;

  atmhub::asio::io_context& context() { return io_; }

  // Runs one handler that is ready now; false when none was. Never waits.
  bool Step();
  // Runs ready handlers, and those they make ready, until none is; returns
  // how many ran. Never waits for a timer or a socket.
  std::size_t RunUntilIdle();
  // Runs handlers as they become ready (timers, sockets, posts from other
  // threads) until `done` holds, asking it before each one; false when
  // `limit` of real time passed first. Waits at most `limit`.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  atmhub::asio::io_context io_;
  // Keeps the context from stopping when its queue runs empty, so a step
  // after an idle moment still runs what came in since.
  atmhub::asio::executor_work_guard<atmhub::asio::io_context::executor_type> work_;
};

}  // namespace hub_fakes
