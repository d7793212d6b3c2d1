// The recursive lock with its entry count, and events.
#include "os/sync.h"

#include <chrono>

#include "os/clock.h"

namespace os {

void CriticalSection::Enter() {
  mutex_.lock();
  count_.fetch_add(1, std::memory_order_relaxed);
}

bool CriticalSection::TryEnterFor(DWORD timeoutMs) {
  if (timeoutMs == kInfinite) {
    Enter();
    return true;
  }
  if (!mutex_.try_lock_for(std::chrono::milliseconds(timeoutMs))) return false;
  count_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void CriticalSection::Leave() {
  // The count drops before the unlock so that no other thread can observe the
  // lock free while the count still includes this entry.
  count_.fetch_sub(1, std::memory_order_relaxed);
  mutex_.unlock();
}

int CriticalSection::LockCount() const { return count_.load(std::memory_order_relaxed); }

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  // A manual event releases every waiter; an auto event only one.
  if (manual_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool Event::Wait(DWORD timeoutMs) { return WaitReal(timeoutMs); }

bool Event::WaitPause(DWORD timeoutMs) { return WaitReal(timeoutMs == kInfinite ? kInfinite : ScaledMs(timeoutMs)); }

bool Event::WaitReal(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto isSet = [this] { return set_; };
  if (timeoutMs == kInfinite) {
    cv_.wait(lock, isSet);
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet)) {
    return false;
  }
  if (!manual_) set_ = false;
  return true;
}

}  // namespace os
