#pragma once
// A word shared between the device's threads (command thread, information
// thread, status thread) that is read and written whole. Each access is a
// relaxed atomic load or store: no ordering is implied, only freedom from
// torn values and data races. Thread-safe; never blocks.
#include <atomic>

namespace veldrix {

template <typename T>
class Relaxed {
 public:
  constexpr Relaxed(T value = T{}) : value_(value) {}
  Relaxed(const Relaxed&) = delete;
  Relaxed& operator=(const Relaxed&) = delete;

  operator T() const { return value_.load(std::memory_order_relaxed); }
  Relaxed& operator=(T value) {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }

 private:
  std::atomic<T> value_;
};

}  // namespace veldrix
