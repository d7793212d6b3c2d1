// atmctl terminal and atmctl pinpad: starting, driving and stopping the
// stand-in programs, with the exit statuses of the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "TtuSimulatorProtocol.h"
#include "child_process.h"
#include "os/clock.h"
#include "os/winmsg.h"
#include "test_root.h"

namespace {

using testing_support::BinPath;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TestRoot;

RunResult Atmctl(const std::vector<std::string>& args) { return RunProgram(BinPath("atmctl"), args); }

// TearDown also runs after a failed ASSERT, which leaves only the test body, and it runs before
// root_ is destroyed.
class AtmctlStandins : public ::testing::Test {
 protected:
  // The programs atmctl starts are not our children: close whatever is left.
  void TearDown() override {
    // A test that got as far as stopping its own program finds no window here, so the close
    // message goes out only after an early exit.
    for (const char* title : {"MyPinPad", "Vexbox_800_600"}) {
      os::WindowHandle window = os::FindWindowByTitle(title);
      if (window != os::kNoWindow) os::SendWindowMessage(window, os::kMsgClose, 0, 0, 3000);
    }
  }
  TestRoot root_;
};

TEST_F(AtmctlStandins, PinPadStartLogsReadsAndStop) {
  ASSERT_EQ(Atmctl({"pinpad", "start"}).exitCode, 0);
  os::WindowHandle pad = os::FindWindowByTitle("MyPinPad");
  ASSERT_NE(pad, os::kNoWindow);
  EXPECT_EQ(Atmctl({"pinpad", "start"}).exitCode, 0);  // already running: one window only
  // The log is read right after these two sends, without polling, so the pad must have written
  // each line by the time its send returns.
  ASSERT_TRUE(os::SendWindowMessage(pad, WM_SIM_READ_START, 0, 0, 3000));
  ASSERT_TRUE(os::SendWindowMessage(pad, WM_SIM_READ_STOP, 0, 0, 3000));

  std::istringstream log(root_.ReadFile("devices/pinpad.log"));
  std::string first, second, extra;
  std::getline(log, first);
  std::getline(log, second);
  // Only the tail of the line is checked. The leading space in the pattern requires something
  // before the message name without fixing what it is.
  EXPECT_NE(first.find(" WM_SIM_READ_START wParam=0 lParam=0"), std::string::npos) << first;
  EXPECT_NE(second.find(" WM_SIM_READ_STOP wParam=0 lParam=0"), std::string::npos) << second;
  // A third line would mean that the second start or something else besides the two messages had
  // been logged.
  EXPECT_FALSE(std::getline(log, extra));

  // The window has to be gone as soon as stop returns; the terminal's close, in contrast, is
  // polled for.
  EXPECT_EQ(Atmctl({"pinpad", "stop"}).exitCode, 0);
  EXPECT_FALSE(os::IsWindowAlive(pad));
  RunResult again = Atmctl({"pinpad", "stop"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "atmctl: pinpad stop: no pin pad is running\n");
}

TEST_F(AtmctlStandins, TerminalInstalledByRootInitStartsAndAnswers) {
  ASSERT_EQ(Atmctl({"terminal", "state"}).exitCode, 1);  // not running yet
  ASSERT_EQ(Atmctl({"root", "init"}).exitCode, 0);
  std::filesystem::path installed = root_ / "Windows/Vexbox_640_480.exe";
  ASSERT_TRUE(std::filesystem::is_symlink(installed));
  // Both sides are resolved, because the path of the built program may itself lead through
  // symbolic links.
  EXPECT_EQ(std::filesystem::canonical(installed), std::filesystem::canonical(BinPath("vexbox")));

  ASSERT_EQ(Atmctl({"terminal", "start"}).exitCode, 0);
  // The window title differs from the name of the installed link, so neither can be derived from
  // the other.
  EXPECT_NE(os::FindWindowByTitle("Vexbox_800_600"), os::kNoWindow);
  RunResult screen = Atmctl({"terminal", "screen"});
  EXPECT_EQ(screen.exitCode, 0);
  std::string blank;
  // The blank screen is 20 rows of 40 spaces, each ended by a newline: 820 characters.
  for (int i = 0; i < 20; ++i) blank += std::string(40, ' ') + "\n";
  EXPECT_EQ(screen.out, blank);
  RunResult typed = Atmctl({"terminal", "type", "5"});
  // The arguments are well formed, so this is a failure at run time (1) and not a usage error (2).
  EXPECT_EQ(typed.exitCode, 1);
  EXPECT_EQ(typed.err, "atmctl: terminal type: no service is connected\n");

  EXPECT_EQ(Atmctl({"terminal", "close"}).exitCode, 0);
  bool gone = false;
  // The window may outlive the close command, so it is looked up about every 20 ms for up to 5
  // seconds.
  for (std::uint64_t end = os::NowMs() + 5000; !gone && os::NowMs() < end; os::SleepReal(20)) {
    gone = os::FindWindowByTitle("Vexbox_800_600") == os::kNoWindow;
  }
  EXPECT_TRUE(gone);
}

TEST_F(AtmctlStandins, BadArgumentsAreUsageErrors) {
  // The rows cover a missing subcommand, an unknown one, a missing or unknown value, and an
  // argument too many.
  const std::vector<std::vector<std::string>> bad = {
      {"pinpad"},           {"pinpad", "restart"},          {"terminal"},
      {"terminal", "key"},  {"terminal", "key", "escape"},  {"terminal", "switch", "off"},
      {"terminal", "type"}, {"terminal", "screen", "--all"}, {"terminal", "state", "x"},
  };
  for (const auto& args : bad) {
    RunResult result = Atmctl(args);
    EXPECT_EQ(result.exitCode, 2) << args.back();
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_EQ(Atmctl({"terminal", "--help"}).exitCode, 0);
  EXPECT_EQ(Atmctl({"pinpad", "--help"}).exitCode, 0);
}

}  // namespace
