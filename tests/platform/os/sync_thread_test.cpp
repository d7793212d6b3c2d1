/*
 * Checks the lock, event and thread classes of os with real threads. Blocking is shown by timed
 * calls that must fail, and progress by polling or joining with generous limits, so a slow machine
 * does not easily fail a test. State shared with a helper thread is either atomic or read after
 * the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "os/clock.h"
#include "os/sync.h"
#include "os/thread.h"

namespace {

// Polls `condition` for up to `ms` real milliseconds.
template <typename F>
bool Eventually(F condition, int ms = 5000) {
  // The limit is tested only after the condition has failed, so the condition runs at least once
  // even when ms is 0.
  const std::uint64_t end = os::NowMs() + static_cast<std::uint64_t>(ms);
  while (!condition()) {
    if (os::NowMs() > end) return false;
    os::SleepReal(2);
  }
  return true;
}

TEST(CriticalSectionTest, LockCountFollowsNestedEntriesAndBlocksOtherThreads) {
  os::CriticalSection cs;
  EXPECT_EQ(cs.LockCount(), 0);
  cs.Enter();
  EXPECT_EQ(cs.LockCount(), 1);
  ASSERT_TRUE(cs.TryEnterFor(0));  // re-entry by the owner never waits
  EXPECT_EQ(cs.LockCount(), 2);

  int seenByOther = -1;
  // Starts as true, so the false expected below can only come from the failed TryEnterFor.
  bool otherEntered = true;
  std::thread other([&] {
    seenByOther = cs.LockCount();
    otherEntered = cs.TryEnterFor(50);
    cs.Leave();  // not the owner: must not release the lock
  });
  other.join();
  EXPECT_EQ(seenByOther, 2);
  EXPECT_FALSE(otherEntered);
  EXPECT_EQ(cs.LockCount(), 2);

  cs.Leave();
  EXPECT_EQ(cs.LockCount(), 1);
  cs.Leave();
  EXPECT_EQ(cs.LockCount(), 0);

  // The last Leave must have freed the lock, so a different thread can now take it.
  std::thread after([&] {
    otherEntered = cs.TryEnterFor(1000);
    if (otherEntered) cs.Leave();
  });
  after.join();
  EXPECT_TRUE(otherEntered);
}

TEST(CriticalSectionTest, SerialisesIncrementsFromManyThreads) {
  os::CriticalSection cs;
  long counter = 0;
  std::thread threads[4];
  for (auto& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 10000; ++i) {
        // Each pass enters twice and leaves twice. The counter is a plain long, so a lock that let
        // two threads in could lose increments, and 4 threads with 10000 passes would not reach
        // 40000.
        os::CriticalSectionLock outer(cs);
        os::CriticalSectionLock inner(cs);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(cs.LockCount(), 0);
}

TEST(EventTest, AutoResetLetsOneWaiterThroughManualResetAll) {
  struct Case {
    bool manual;
    int releasedBySecondSet;  // waiters through after the first Set
  };
  for (const Case c : {Case{false, 1}, Case{true, 2}}) {
    SCOPED_TRACE(c.manual ? "manual" : "auto");
    os::Event event(c.manual, false);
    std::atomic<int> released{0};
    std::thread a([&] { released += event.Wait(5000) ? 1 : 0; });
    std::thread b([&] { released += event.Wait(5000) ? 1 : 0; });
    os::SleepReal(50);  // let both wait
    event.Set();
    ASSERT_TRUE(Eventually([&] { return released.load() >= c.releasedBySecondSet; }));
    // Gives a second waiter that was wrongly let through time to be counted before the exact
    // check.
    os::SleepReal(50);
    EXPECT_EQ(released.load(), c.releasedBySecondSet);
    // An auto-reset event is cleared by the waiter it releases; a manual one stays set.
    EXPECT_EQ(event.IsSet(), c.manual);
    // Frees the waiter still blocked on the auto-reset event, so both joins can return. The manual
    // event is already set here.
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
  }
}

TEST(EventTest, WaitTimesOutInRealTimeAndWaitPauseIsScaled) {
  os::SetTimeScaleForTesting(0.01);
  os::Event event(true, false);
  std::uint64_t start = os::NowMs();
  EXPECT_FALSE(event.Wait(60));
  // Five milliseconds of slack for the granularity of the clock.
  EXPECT_GE(os::NowMs() - start, 55u);  // real time, not shortened

  start = os::NowMs();
  EXPECT_FALSE(event.WaitPause(3000));
  EXPECT_LT(os::NowMs() - start, 1500u);  // 30 ms at this scale

  os::Event initiallySet(false, true);
  // This successful wait uses up the initial set state, so the Wait after it finds the event
  // clear.
  EXPECT_TRUE(initiallySet.WaitPause(0));
  EXPECT_FALSE(initiallySet.Wait(0));
}

TEST(ThreadTest, ExitCodeIsStillActiveUntilTheBodyReturns) {
  os::Event go(true, false);
  os::Thread thread;
  EXPECT_FALSE(thread.Started());
  ASSERT_TRUE(thread.Start([&] {
    // Holds the body here until go is set, so the checks before that see a running thread whatever
    // the scheduling.
    go.Wait(os::kInfinite);
    return DWORD{42};
  }));
  EXPECT_FALSE(thread.Start([] { return DWORD{0}; })) << "a thread starts once";
  EXPECT_TRUE(thread.Running());
  EXPECT_EQ(thread.ExitCode(), os::kStillActive);
  EXPECT_FALSE(thread.Join(30));
  // kStillActive has the value 259, and a Join that timed out does not change the exit code.
  EXPECT_EQ(thread.ExitCode(), 259u);

  go.Set();
  EXPECT_TRUE(thread.Join(5000));
  EXPECT_FALSE(thread.Running());
  EXPECT_EQ(thread.ExitCode(), 42u);
  // Joining a finished thread again still succeeds.
  EXPECT_TRUE(thread.Join(0));
}

TEST(ThreadTest, DestructorWaitsForTheBodyUnlessDetached) {
  std::atomic<bool> finished{false};
  {
    os::Thread thread;
    ASSERT_TRUE(thread.Start([&] {
      os::SleepReal(50);
      finished = true;
      return DWORD{0};
    }));
  }
  EXPECT_TRUE(finished.load());

  // The detached body can outlive this test if a check ends it early, so it holds its own share of
  // the event and the flag instead of references to locals.
  auto release = std::make_shared<os::Event>(true, false);
  auto detachedDone = std::make_shared<std::atomic<bool>>(false);
  {
    os::Thread thread;
    ASSERT_TRUE(thread.Start([release, detachedDone] {
      release->Wait(5000);
      *detachedDone = true;
      return DWORD{0};
    }));
    thread.Detach();
    EXPECT_FALSE(thread.Join(0));
  }  // returns at once although the body still waits
  EXPECT_FALSE(detachedDone->load());
  release->Set();
  EXPECT_TRUE(Eventually([&] { return detachedDone->load(); }));
}

TEST(ThreadTest, ExceptionInBodyEndsTheThreadNotTheProcess) {
  os::Thread thread;
  ASSERT_TRUE(thread.Start([]() -> DWORD { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(thread.Join(5000));
  // The exit code must differ both from the running mark and from 0, so a caller can tell that the
  // body failed.
  EXPECT_NE(thread.ExitCode(), os::kStillActive);
  EXPECT_NE(thread.ExitCode(), 0u);
}

}  // namespace
