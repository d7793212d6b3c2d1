#pragma once
// Locks and events.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "os/types.h"

namespace os {

inline constexpr DWORD kInfinite = 0xFFFFFFFFu;

// A recursive lock (the critical section of the device code).
// Enter blocks; TryEnterFor waits at most `timeoutMs` real milliseconds.
// LockCount() is the number of times the lock is currently entered (0 when
// free), readable from any thread at any time. Leave must be called by the
// owning thread once per successful enter; a Leave by another thread is
// ignored. Not copyable.
class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter();
  bool TryEnterFor(DWORD timeoutMs);
  void Leave();
  int LockCount() const;

 private:
  // Built on a plain mutex and condition variable (not a timed recursive
  // mutex) so that every lock step is visible to the thread checker.
  std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;      // guarded by mutex_
  std::atomic<int> count_{0};  // written under mutex_, read anywhere
};

// Scoped enter/leave.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~CriticalSectionLock() { cs_.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& cs_;
};

// Manual- or auto-reset event. Set wakes waiters; an auto-reset event lets
// exactly one waiter through and resets itself. Wait() waits real time;
// WaitPause() is a product pause and is shortened by the clock's time scale
// (see clock.h). Both return true when signalled, false on time-out.
class Event {
 public:
  Event(bool manualReset, bool initiallySet);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool Wait(DWORD timeoutMs);
  bool WaitPause(DWORD timeoutMs);
  bool IsSet() const;

 private:
  bool WaitReal(DWORD timeoutMs);
  const bool manual_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};

}  // namespace os
