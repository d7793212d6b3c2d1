// mypinpad: the read start and stop it is sent go to its log, and a log it
// cannot write is reported on standard error instead of being dropped.
#include <gtest/gtest.h>

#include <filesystem>

#include "TtuSimulatorProtocol.h"
#include "child_process.h"
#include "os/winmsg.h"
#include "polling.h"
#include "test_root.h"

namespace {

using testing_support::WaitUntil;

class PinPadTest : public ::testing::Test {
 protected:
  // Starts mypinpad and sends it one read start and one read stop.
  void RunPinPadWithOneRead() {
    ASSERT_TRUE(pinPad_.Start(testing_support::BinPath("mypinpad"), {}));
    os::WindowHandle window = os::kNoWindow;
    ASSERT_TRUE(WaitUntil([&] { return (window = os::FindWindowByTitle("MyPinPad")) != os::kNoWindow; }));
    EXPECT_TRUE(os::SendWindowMessage(window, WM_SIM_READ_START, 0, 0, 3000));
    EXPECT_TRUE(os::SendWindowMessage(window, WM_SIM_READ_STOP, 0, 0, 3000));
    EXPECT_EQ(pinPad_.Stop(), 0);
  }

  testing_support::TestRoot root_;
  testing_support::ChildProcess pinPad_;
};

TEST_F(PinPadTest, LogsEachReadStartAndStop) {
  RunPinPadWithOneRead();
  const std::string log = root_.ReadFile("devices/pinpad.log");
  EXPECT_NE(log.find(" WM_SIM_READ_START wParam=0 lParam=0\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" WM_SIM_READ_STOP wParam=0 lParam=0\n"), std::string::npos) << log;
  EXPECT_EQ(pinPad_.Errors(), "");
}

TEST_F(PinPadTest, LogThatCannotBeWrittenIsReportedOnStandardError) {
  std::filesystem::create_directories(root_ / "devices/pinpad.log");
  RunPinPadWithOneRead();
  const std::string errors = pinPad_.Errors();
  const std::string where = (root_ / "devices/pinpad.log").string();
  EXPECT_NE(errors.find("mypinpad: WM_SIM_READ_START not logged to " + where + ": cannot open it: Is a directory"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("mypinpad: WM_SIM_READ_STOP not logged to "), std::string::npos) << errors;
}

}  // namespace
