#include "os/guarded_call.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The faults are written so that neither the compiler nor the checks of the
// sanitizer builds intercept or record them before the CPU faults.
#define ATM_RAW_FAULT __attribute__((noinline, no_sanitize("undefined", "thread")))

ATM_RAW_FAULT void DereferenceNull() {
  volatile int* volatile pointer = nullptr;
  *pointer = 1;
}

ATM_RAW_FAULT void DivideByZero() {
  volatile int zero = 0;
  volatile int result = 10 / zero;
  (void)result;
}

ATM_RAW_FAULT int RecurseForever(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == INT32_MAX) return 0;  // never reached: the stack runs out first
  return RecurseForever(depth + 1) + frame[0];
}

void ThrowRuntimeError() { throw std::runtime_error("reader gone"); }
void ThrowInt() { throw 7; }
void DoNothing() {}

struct Case {
  const char* what;
  void (*call)();
  os::GuardResult result;
  const char* failure;  // expected part of LastGuardFailure()
};

const Case kCases[] = {
    {"null dereference", DereferenceNull, os::GuardResult::Fault, "SIGSEGV"},
    {"division by zero", DivideByZero, os::GuardResult::Fault, "SIGFPE"},
    {"std exception", ThrowRuntimeError, os::GuardResult::Exception, "std::runtime_error: reader gone"},
    {"other exception", ThrowInt, os::GuardResult::Exception, "unknown exception"},
    {"normal return", DoNothing, os::GuardResult::Ok, ""},
};

TEST(GuardedCallTest, FaultsAndExceptionsBecomeResults) {
  // Twice over, so that a handler left disarmed by the first fault would show.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(os::RunGuarded(c.call), c.result);
      if (c.result != os::GuardResult::Ok) {
        EXPECT_NE(os::LastGuardFailure().find(c.failure), std::string::npos) << os::LastGuardFailure();
      }
    }
  }
}

TEST(GuardedCallTest, NestedGuardsReportToTheInnermost) {
  os::GuardResult inner = os::GuardResult::Ok;
  bool continuedAfterInner = false;
  // Once the inner guard has ended, by a fault or normally, the next fault
  // belongs to the outer one.
  EXPECT_EQ(os::RunGuarded([&] {
              inner = os::RunGuarded(DereferenceNull);
              continuedAfterInner = true;
              DivideByZero();
            }),
            os::GuardResult::Fault);
  EXPECT_EQ(inner, os::GuardResult::Fault);
  EXPECT_TRUE(continuedAfterInner);
  EXPECT_EQ(os::LastGuardFailure(), "SIGFPE");

  EXPECT_EQ(os::RunGuarded([&] {
              inner = os::RunGuarded(DoNothing);
              DivideByZero();
            }),
            os::GuardResult::Fault);
  EXPECT_EQ(inner, os::GuardResult::Ok);
}

TEST(GuardedCallTest, SeveralThreadsGuardAtOnce) {
  constexpr int kThreads = 2;
  constexpr int kRounds = 200;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        const Case& c = kCases[(i + t) % std::size(kCases)];
        if (os::RunGuarded(c.call) != c.result) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(GuardedCallTest, StackOverflowInsideAGuardIsAFault) {
  EXPECT_EQ(os::RunGuarded([] { RecurseForever(0); }), os::GuardResult::Fault);
  EXPECT_EQ(os::RunGuarded(DereferenceNull), os::GuardResult::Fault);
}

// How a process ends after an unguarded fault: killed by the signal itself,
// or, in a sanitizer build, by the sanitizer's own report of it.
std::function<bool(int)> DiedOf(int sig) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)sig;
  return [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); };
#else
  return testing::KilledBySignal(sig);
#endif
}

TEST(GuardedCallDeathTest, FaultOutsideAGuardStillKillsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A guarded call first, so the handler is installed when the fault comes.
  auto faultAfterGuard = [](void (*fault)()) {
    os::RunGuarded(DoNothing);
    fault();
  };
  EXPECT_EXIT(faultAfterGuard(DereferenceNull), DiedOf(SIGSEGV), "");
  EXPECT_EXIT(faultAfterGuard(DivideByZero), DiedOf(SIGFPE), "");
  // A thread without a guard dies even while another thread is inside one.
  EXPECT_EXIT(
      {
        std::thread guarded([] {
          os::RunGuarded([] {
            for (;;) std::this_thread::yield();
          });
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DereferenceNull();
      },
      DiedOf(SIGSEGV), "");
}

}  // namespace
