#include "fakes/stepped_io.h"

#include <algorithm>

namespace hub_fakes {

SteppedIo::SteppedIo() : work_(io_.get_executor()) {}

SteppedIo::~SteppedIo() { work_.reset(); }

bool SteppedIo::Step() { return io_.poll_one() > 0; }

std::size_t SteppedIo::RunUntilIdle() {
  std::size_t ran = 0;
  while (Step()) ++ran;
  return ran;
}

bool SteppedIo::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // Short waits, so a condition another thread makes true (without posting
  // here) is seen soon.
  constexpr auto kSlice = std::chrono::milliseconds(10);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    io_.run_one_for(std::min<std::chrono::steady_clock::duration>(kSlice, deadline - now));
  }
  return true;
}

}  // namespace hub_fakes
