// Window messages within a process and between processes of one device root.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.h"
#include "os/clock.h"
#include "os/sync.h"
#include "os/winmsg.h"
#include "peer_messages.h"
#include "test_root.h"

namespace {

using testing_support::ChildProcess;
using testing_support::TestRoot;

// Starts the peer program and waits until its window can be found.
os::WindowHandle StartPeer(ChildProcess& peer, const std::string& title, bool hang = false) {
  // The caller needs a live TestRoot first, since the peer and the title search must work on the
  // same device root. Both a failed start and a window that does not appear within 10 s give
  // kNoWindow.
  std::vector<std::string> args{title};
  if (hang) args.push_back("--hang");
  if (!peer.Start(WINMSG_PEER, args)) return os::kNoWindow;
  for (std::uint64_t deadline = os::NowMs() + 10000; os::NowMs() < deadline; os::SleepReal(10)) {
    if (os::WindowHandle window = os::FindWindowByTitle(title); window != os::kNoWindow) return window;
  }
  return os::kNoWindow;
}

// A window of the test thread that remembers what its procedure saw.
class OwnWindow {
 public:
  // The registered procedure captures this, so the object must stay where it was built until its
  // destructor has run. The class is registered first because the window is created by class name.
  explicit OwnWindow(const std::string& title, const std::string& className = "TestOwn") {
    os::RegisterWindowClass(className, [this](os::WindowHandle, std::uint32_t message, std::uint64_t wParam,
                                              std::int64_t lParam) -> std::int64_t {
      // The member handle is set only after CreateTopLevelWindow returns, so a message handled
      // during creation is recorded with kNoWindow.
      seen.push_back(os::WindowMessage{handle, message, wParam, lParam});
      // A fixed answer that a sender can recognise; MessagesBetweenThreadsOfOneProcess checks for
      // it.
      return 7;
    });
    className_ = className;
    handle = os::CreateTopLevelWindow(className, title);
  }
  // The window goes first and its class second, while the members are still alive, so a message
  // sent during destruction can still be recorded in seen.
  ~OwnWindow() {
    os::DestroyTopLevelWindow(handle);
    os::UnregisterWindowClass(className_);
  }
  os::WindowHandle handle = os::kNoWindow;
  std::vector<os::WindowMessage> seen;

 private:
  std::string className_;
};

TEST(WinmsgProcesses, TimedSendGetsTheProcedureAnswer) {
  TestRoot root;
  ChildProcess peer;
  os::WindowHandle window = StartPeer(peer, "Peer A");
  ASSERT_NE(window, os::kNoWindow);
  std::int64_t answer = 0;
  // The peer computes 20 * 2 + 2 = 42 in its own process, so the right answer shows that both
  // parameters and the result crossed over intact.
  ASSERT_TRUE(os::SendWindowMessage(window, winmsg_test::kMsgCompute, 20, 2, 3000, &answer));
  EXPECT_EQ(answer, 42);
  // The window system's own messages reach the procedure too: close ends the peer.
  ASSERT_TRUE(os::SendWindowMessage(window, os::kMsgClose, 0, 0, 3000));
  // The peer leaves kMsgClose to the default procedure. The kMsgDestroy that follows makes it call
  // PostQuit(0), which ends its loop and becomes its exit code.
  EXPECT_EQ(peer.Wait(5000), 0);
  EXPECT_EQ(os::FindWindowByTitle("Peer A"), os::kNoWindow);
}

TEST(WinmsgProcesses, SendToHungWindowFailsAfterItsTimeOut) {
  TestRoot root;
  ChildProcess peer;
  os::WindowHandle window = StartPeer(peer, "Hung", true);
  ASSERT_NE(window, os::kNoWindow);
  std::uint64_t start = os::NowMs();
  EXPECT_FALSE(os::SendWindowMessage(window, winmsg_test::kMsgCompute, 1, 1, 300));
  std::uint64_t elapsed = os::NowMs() - start;
  // Allows 10 ms below the 300 ms time-out for clock rounding. The upper limit is wide so that a
  // busy machine does not fail the test.
  EXPECT_GE(elapsed, 290u);
  EXPECT_LT(elapsed, 3000u);
  // A post is queued all the same: it does not wait for the owner.
  EXPECT_TRUE(os::PostWindowMessage(window, winmsg_test::kMsgRecord, 1, 0));
}

TEST(WinmsgProcesses, DeadProcessWindowVanishesAndSendsFailAtOnce) {
  TestRoot root;
  ChildProcess peer;
  os::WindowHandle window = StartPeer(peer, "Doomed");
  ASSERT_NE(window, os::kNoWindow);
  kill(peer.pid(), SIGKILL);  // no chance to clean up
  // Waits for the killed process to be gone; without this the checks below could run while it is
  // still ending.
  peer.Wait(5000);
  // The window's file is still there, so the checks below show that a window is judged by whether
  // its owner lives, not by its file alone.
  ASSERT_TRUE(std::filesystem::exists(root / ("winmsg/window-" + std::to_string(window))));

  std::uint64_t start = os::NowMs();
  EXPECT_FALSE(os::SendWindowMessage(window, winmsg_test::kMsgCompute, 1, 1, 5000));
  // The send was allowed 5000 ms. Returning within 1000 shows that the dead owner was noticed and
  // the time-out was not waited out.
  EXPECT_LT(os::NowMs() - start, 1000u);
  EXPECT_FALSE(os::PostWindowMessage(window, winmsg_test::kMsgRecord, 1, 0));
  EXPECT_EQ(os::FindWindowByTitle("Doomed"), os::kNoWindow);
  EXPECT_FALSE(os::IsWindowAlive(window));
  bool listed = false;
  // The callback returns false to stop at the match. Going on would let the next window set listed
  // back to false.
  os::EnumerateWindows([&](os::WindowHandle w) { return !(listed = (w == window)); });
  EXPECT_FALSE(listed);
}

TEST(WinmsgProcesses, PostsArriveInTheOrderTheyWereMade) {
  TestRoot root;
  ChildProcess peer;
  os::WindowHandle window = StartPeer(peer, "Recorder");
  ASSERT_NE(window, os::kNoWindow);
  constexpr int kCount = 300;
  // The number travels in wParam and the peer prints it, so its output records the order in which
  // the posts were handled.
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(os::PostWindowMessage(window, winmsg_test::kMsgRecord, i, 0));
  ASSERT_TRUE(os::PostWindowMessage(window, os::kMsgClose, 0, 0));  // handled after all the others
  // The output is read only after the peer has ended, when every line has been written.
  ASSERT_EQ(peer.Wait(10000), 0);

  std::istringstream lines(peer.Output());
  std::string line;
  std::getline(lines, line);  // "ready ..."
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(got[i], "post " + std::to_string(i));
}

TEST(WinmsgProcesses, HandlePassedInWParamReachesTheSendersWindow) {
  TestRoot root;
  ChildProcess peer;
  os::WindowHandle peerWindow = StartPeer(peer, "Caller");
  ASSERT_NE(peerWindow, os::kNoWindow);
  OwnWindow own("Service window");
  ASSERT_NE(own.handle, os::kNoWindow);

  // The peer sends back to our window while we still wait for its answer;
  // our thread handles that inside its own wait.
  std::int64_t answer = 0;
  // own.handle goes out as wParam, and the peer sends kMsgCallback with lParam 77 to that handle
  // before it answers. The peer's inner send has 2 s, less than the 5 s here, so a callback that
  // gets no reply comes back as answer 0 and not as a time-out of this send.
  ASSERT_TRUE(os::SendWindowMessage(peerWindow, winmsg_test::kMsgCallMeBack, own.handle, 77, 5000, &answer));
  EXPECT_EQ(answer, 1);
  ASSERT_EQ(own.seen.size(), 2u);  // kMsgCreate, then the callback
  EXPECT_EQ(own.seen[1].message, winmsg_test::kMsgCallback);
  EXPECT_EQ(own.seen[1].lParam, 77);
}

TEST(WinmsgLocal, FindByTitleIsExactAndCaseSensitive) {
  TestRoot root;
  OwnWindow sim("Vexbox_800_600", "SimClass");
  OwnWindow other("MyPinPad", "PadClass");
  ASSERT_NE(sim.handle, os::kNoWindow);
  // Near misses of the real title: other case, one character short, a trailing space and nothing
  // at all. Each must give kNoWindow, not the closest window.
  struct Case {
    const char* title;
    bool found;
  } cases[] = {
      {"Vexbox_800_600", true}, {"vexbox_800_600", false}, {"VEXBOX_800_600", false},
      {"Vexbox_800_60", false}, {"Vexbox_800_600 ", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::FindWindowByTitle(c.title), c.found ? sim.handle : os::kNoWindow) << c.title;
  }
  std::string title, className;
  EXPECT_TRUE(os::GetWindowTitle(other.handle, title));
  EXPECT_TRUE(os::GetWindowClassName(other.handle, className));
  EXPECT_EQ(title, "MyPinPad");
  EXPECT_EQ(className, "PadClass");

  int visited = 0;
  // The first call raises visited to 1, and 1 < 1 is false, which asks for a stop. Two windows
  // exist, so a count of 2 would mean that the answer was ignored.
  os::EnumerateWindows([&](os::WindowHandle) { return ++visited < 1; });
  EXPECT_EQ(visited, 1) << "enumeration goes on after the callback said stop";
}

TEST(WinmsgLocal, WindowOfAnEndedThreadVanishes) {
  TestRoot root;
  os::RegisterWindowClass("Brief", os::DefaultWindowProcedure);
  os::WindowHandle window = os::kNoWindow;
  // The window belongs to the thread that created it, and that thread has ended once join returns.
  // The process lives on, so only the end of the thread can make the window vanish.
  std::thread([&] { window = os::CreateTopLevelWindow("Brief", "Short-lived"); }).join();
  EXPECT_NE(window, os::kNoWindow);
  EXPECT_EQ(os::FindWindowByTitle("Short-lived"), os::kNoWindow);
  EXPECT_FALSE(os::SendWindowMessage(window, os::kMsgUser, 0, 0, 1000));
  os::UnregisterWindowClass("Brief");
}

TEST(WinmsgLocal, AWakeEndsAnEndlessWaitOnceAndOnlyForItsThread) {
  TestRoot root;
  OwnWindow own("Woken");
  ASSERT_NE(own.handle, os::kNoWindow);
  const os::MessageThread self = os::CurrentMessageThread();
  ASSERT_NE(self, 0u);
  // A wake given before the wait is kept for it; the wait after that one
  // sleeps again until its time-out.
  os::WakeMessageThread(self);
  os::WindowMessage message;
  // A wake has no result of its own: the wait reports TimedOut even though kInfinite has no
  // time-out.
  EXPECT_EQ(os::WaitWindowMessage(message, os::kInfinite), os::MessageWait::TimedOut);
  const std::uint64_t start = os::NowMs();
  EXPECT_EQ(os::WaitWindowMessage(message, 100), os::MessageWait::TimedOut);
  // Had the wake not been used up by the first wait, this one would have ended at once. The limit
  // is 10 ms under the time-out to allow for clock rounding.
  EXPECT_GE(os::NowMs() - start, 90u);
  // A wake from another thread ends a wait without time-out; posts still come.
  std::thread waker([self, &own] {
    os::PostWindowMessage(own.handle, os::kMsgUser + 7, 0, 0);
    // Gives the test thread time to take the post and enter its next wait, so that the wake
    // normally meets a thread already asleep.
    os::SleepReal(50);
    os::WakeMessageThread(self);
  });
  EXPECT_EQ(os::WaitWindowMessage(message, os::kInfinite), os::MessageWait::Message);
  EXPECT_EQ(message.message, os::kMsgUser + 7);
  EXPECT_EQ(os::WaitWindowMessage(message, os::kInfinite), os::MessageWait::TimedOut);
  waker.join();
  // The key of an ended thread wakes nothing.
  os::MessageThread ended = 0;
  std::thread([&ended] { ended = os::CurrentMessageThread(); }).join();
  os::WakeMessageThread(ended);
  EXPECT_EQ(os::WaitWindowMessage(message, 50), os::MessageWait::TimedOut);
}

TEST(WinmsgLocal, MessagesBetweenThreadsOfOneProcess) {
  TestRoot root;
  OwnWindow own("Loop owner");
  ASSERT_NE(own.handle, os::kNoWindow);
  std::int64_t answer = 0;
  bool sent = false;
  // Only done is read while the sender runs, so only it is atomic. sent and answer are plain
  // variables and are read after the join.
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (int i = 0; i < 5; ++i) os::PostWindowMessage(own.handle, os::kMsgUser + 1, i, 0);
    // Blocks until the test thread runs the window procedure, which happens while that thread is
    // waiting for messages.
    sent = os::SendWindowMessage(own.handle, os::kMsgUser + 2, 0, 0, 5000, &answer);
    done = true;
  });
  // The send is answered inside the wait; the posts come out in order.
  std::vector<std::uint64_t> order;
  os::WindowMessage message;
  // Sent messages are not returned by the wait, so order collects only the five posts. The 5 s
  // limit ends the loop if a post is missing.
  while (order.size() < 5 && os::WaitWindowMessage(message, 5000) == os::MessageWait::Message) {
    os::DispatchWindowMessage(message);
    order.push_back(message.wParam);
  }
  while (!done) os::WaitWindowMessage(message, 20);
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));

  os::PostQuit(3);
  // A time-out of 0 is enough because the quit is already pending. It is reported once: the next
  // wait finds nothing and times out.
  EXPECT_EQ(os::WaitWindowMessage(message, 0), os::MessageWait::Quit);
  EXPECT_EQ(os::QuitCode(), 3);
  EXPECT_EQ(os::WaitWindowMessage(message, 10), os::MessageWait::TimedOut);
}

}  // namespace
