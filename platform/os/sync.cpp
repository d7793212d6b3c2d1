// The recursive lock with its entry count, and events.
#include "os/sync.h"

#include <chrono>

#include "os/clock.h"

namespace os {

void CriticalSection::Enter() { TryEnterFor(kInfinite); }

bool CriticalSection::TryEnterFor(DWORD timeoutMs) {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  if (owner_ == me) {  // re-entry by the owner never waits
    count_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  const auto isFree = [this] { return count_.load(std::memory_order_relaxed) == 0; };
  if (timeoutMs == kInfinite) {
    released_.wait(lock, isFree);
  } else if (!released_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isFree)) {
    return false;
  }
  owner_ = me;
  count_.store(1, std::memory_order_relaxed);
  return true;
}

void CriticalSection::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A Leave by a thread that does not hold the lock is ignored rather than
  // corrupting the owner's count.
  if (owner_ != std::this_thread::get_id() || count_.load(std::memory_order_relaxed) == 0) return;
  if (count_.fetch_sub(1, std::memory_order_relaxed) == 1) {
    owner_ = std::thread::id();
    released_.notify_one();
  }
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
