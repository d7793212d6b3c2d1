// The screen control stand-in driven through CVistra, headless, on a private
// device root.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "Vistra.h"
#include "failure_report.h"
#include "input_queue.h"
#include "test_root.h"

namespace {

using Clock = std::chrono::steady_clock;

class VistraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ATM_SCREEN_FACE", "headless", 1);
    root_.WriteFile("ATM/Screen/T/1.txt", "title One\nbutton F1 A Left\nbutton F2 B Right\n");
    root_.WriteFile("ATM/Screen/T/2.txt", "button F3 C Third\n");
    ASSERT_EQ(vistra_.Initialize(nullptr, 0, 0, L"T", L"\\ATM\\Screen"), 1);
  }

  std::string Log() const { return root_.ReadFile("devices/screen.log"); }

  // Fetches the pending input, waiting up to waitMs for one; empty names
  // when there is none.
  std::pair<std::wstring, std::wstring> Fetch(DWORD waitMs = 0) {
    std::wstring screen, name;
    if (vistra_.GetUserInputCheck(waitMs) == 0 || vistra_.GetUserInputData(screen, name) == 0) return {};
    return {screen, name};
  }

  testing_support::TestRoot root_;
  CVistra vistra_;
};

TEST_F(VistraTest, InitializeNeedsAnExistingPlainSet) {
  CVistra other;
  EXPECT_EQ(other.Initialize(nullptr, 0, 0, L"Missing", L"\\ATM\\Screen"), 0);
  EXPECT_EQ(other.Initialize(nullptr, 0, 0, L"../Screen/T", L"\\ATM\\Screen"), 0);
  EXPECT_EQ(other.Initialize(nullptr, 0, 0, L"T", L"\\ATM\\..\\ATM\\Screen"), 0);
  // Nothing can be shown without a set.
  EXPECT_EQ(other.SetVariable(L"LorvaneMovie", L"1"), 0);
}

TEST_F(VistraTest, ShowsScreensAndLogsThem) {
  EXPECT_EQ(vistra_.SetVariable(L"LorvaneMovie", L"1"), 1);
  EXPECT_EQ(vistra_.SetVariable(L"Other", L"2"), 0);
  EXPECT_EQ(vistra_.SetVariable(L"LorvaneMovie", L"9"), 0);
  EXPECT_EQ(vistra_.SetVariable(L"LorvaneMovie", L"../T/1"), 0);
  EXPECT_EQ(Log(),
            "screen 1\n"
            "  | One\n"
            "  [F1] A  Left\n"
            "  [F2] B  Right\n"
            "screen 9 (missing: screen file 9.txt not found)\n"
            "screen <invalid> (missing: screen number '../T/1' is not a plain name)\n");
}

TEST_F(VistraTest, KeyPressesGiveTheShownScreensInputOnce) {
  vistra_.SetVariable(L"LorvaneMovie", L"1");
  EXPECT_EQ(vistra_.SetKeyEvent(L"F3"), 0);  // no button on F3
  EXPECT_EQ(vistra_.SetKeyEvent(L"f2"), 0);  // not a key name
  EXPECT_EQ(vistra_.GetUserInputCheck(0), 0);
  EXPECT_EQ(vistra_.SetKeyEvent(L"F2"), 1);
  EXPECT_EQ(Fetch(), std::make_pair(std::wstring(L"1"), std::wstring(L"B")));

  // Fetching cleared it; a failed fetch leaves the strings alone.
  std::wstring screen = L"x", name = L"y";
  EXPECT_EQ(vistra_.GetUserInputCheck(0), 0);
  EXPECT_EQ(vistra_.GetUserInputData(screen, name), 0);
  EXPECT_EQ(screen + name, L"xy");

  // A new screen drops the input pending on the previous one.
  vistra_.SetKeyEvent(L"F1");
  vistra_.SetVariable(L"LorvaneMovie", L"2");
  EXPECT_EQ(vistra_.GetUserInputCheck(0), 0);
  EXPECT_NE(Log().find("key F3 (no button)\nkey F2 -> B\nkey F1 -> A\nscreen 2\n"), std::string::npos) << Log();
}

TEST_F(VistraTest, QueuedInputsAreTakenInOrderAndOnlyWhenOffered) {
  EXPECT_EQ(vistra_.GetUserInputCheck(0), 0);  // nothing shown: the queue is left alone
  ASSERT_TRUE(vistra::AppendQueuedInput("C"));
  ASSERT_TRUE(vistra::AppendQueuedInput("A"));
  ASSERT_TRUE(vistra::AppendQueuedInput("B"));
  EXPECT_FALSE(vistra::AppendQueuedInput("two\nlines"));
  vistra_.SetVariable(L"LorvaneMovie", L"1");

  // "C" is not on screen 1: consumed and ignored; "A" is taken; "B" waits.
  EXPECT_EQ(vistra_.GetUserInputCheck(2000), 1);
  EXPECT_EQ(Fetch(), std::make_pair(std::wstring(L"1"), std::wstring(L"A")));
  EXPECT_EQ(root_.ReadFile("devices/screen.input"), "B\n");
  EXPECT_NE(Log().find("input C (not on screen 1)\ninput A\n"), std::string::npos) << Log();
}

TEST_F(VistraTest, AnUnfinishedQueueLineWaitsForItsLineEnd) {
  vistra_.SetVariable(L"LorvaneMovie", L"1");
  root_.WriteFile("devices/screen.input", "\n  \nA");
  EXPECT_EQ(vistra_.GetUserInputCheck(0), 0);
  EXPECT_EQ(root_.ReadFile("devices/screen.input"), "A");
  root_.WriteFile("devices/screen.input", "A\r\n");
  EXPECT_EQ(Fetch().second, L"A");
}

TEST_F(VistraTest, InputCheckWaitsUntilAKeyIsPressedOrTheTimeEnds) {
  vistra_.SetVariable(L"LorvaneMovie", L"1");
  auto start = Clock::now();
  EXPECT_EQ(vistra_.GetUserInputCheck(100), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));

  std::thread presser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    vistra_.SetKeyEvent(L"F1");
  });
  start = Clock::now();
  EXPECT_EQ(vistra_.GetUserInputCheck(20000), 1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  presser.join();
}

// What the screen control cannot do is said on standard error, not only
// answered with 0 or skipped.
TEST_F(VistraTest, FailuresAreReportedOnStandardError) {
  const std::string log = (root_ / "devices/screen.log").string();
  const std::string queue = (root_ / "devices/screen.input").string();
  std::filesystem::create_directories(log);
  std::filesystem::create_directories(queue);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vistra_.SetVariable(L"LorvaneMovie", L"1"), 1);  // shown, though not logged
  EXPECT_EQ(vistra_.GetUserInputCheck(0), 0);
  EXPECT_EQ(vistra_.GetUserInputCheck(0), 0);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Vistra: entry \"screen 1\" not logged to " + log + ": cannot open it: Is a directory\n"),
            std::string::npos)
      << errors;
  // Polled every few milliseconds, a queue that cannot be opened is said once.
  const std::string queueProblem = "Vistra: cannot open the input queue " + queue + ": Is a directory\n";
  EXPECT_NE(errors.find(queueProblem), std::string::npos) << errors;
  EXPECT_EQ(errors.find(queueProblem), errors.rfind(queueProblem)) << errors;

  // A method that fails inside says which and why.
  struct Case {
    std::function<void()> raise;
    const char* expected;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("no screen memory"); }, "Vistra: CVistra::SetVariable failed: no screen memory\n"},
      {[] { throw 42; }, "Vistra: CVistra::SetVariable failed: an exception that is not a std::exception\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    int result = -1;
    try {
      c.raise();
    } catch (...) {
      result = vistra::ReportFailedMethod("CVistra::SetVariable");
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
}

// A key thread pressing keys while the main thread switches screens and
// fetches inputs: every input fetched belongs to the screen it is reported on.
TEST_F(VistraTest, ConcurrentKeysAndScreensStayConsistent) {
  std::atomic<bool> stop{false};
  std::thread keys([&] {
    const wchar_t* names[] = {L"F1", L"F2", L"F3"};
    for (int i = 0; !stop; ++i) vistra_.SetKeyEvent(names[i % 3]);
  });
  int fetched = 0;
  for (int i = 0; i < 300; ++i) {
    vistra_.SetVariable(L"LorvaneMovie", i % 2 == 0 ? L"1" : L"2");
    // The key thread may not have run since the screen changed; a short wait
    // lets it, so inputs are fetched even on a loaded machine.
    auto [screen, name] = Fetch(i % 10 == 0 ? 1000 : 0);
    if (name.empty()) continue;
    ++fetched;
    if (screen == L"1") {
      EXPECT_TRUE(name == L"A" || name == L"B") << name;
    } else {
      EXPECT_EQ(screen + name, L"2C");
    }
  }
  stop = true;
  keys.join();
  EXPECT_GT(fetched, 0);
}

}  // namespace
