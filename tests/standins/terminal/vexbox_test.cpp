// vexbox headless: the service's open sequence and records reach its screen
// and state; keys typed through the control socket reach the shared block and
// the service window.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "TtuSimulatorProtocol.h"
#include "child_process.h"
#include "control_client.h"
#include "os/clock.h"
#include "os/device_root.h"
#include "os/local_socket.h"
#include "os/registry.h"
#include "os/shared_block.h"
#include "os/winmsg.h"
#include "test_root.h"

namespace {

using testing_support::BinPath;
using testing_support::ChildProcess;
using testing_support::TestRoot;

// One control command; the whole answer ("" when the simulator is not there).
std::string Control(const std::string& command) {
  std::string answer;
  vexbox::AskTerminal(command, answer);
  return answer;
}

std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of "name=value" in a state answer.
std::string StateValue(const std::string& state, const std::string& name) {
  for (const std::string& line : Lines(state)) {
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return "<none>";
}

class VexboxTest : public ::testing::Test {
 protected:
  // Starts the simulator and waits for its window; makes the service side:
  // the shared block and a window standing for the service window.
  void StartSimulator(const std::string& title) {
    ASSERT_TRUE(block_.OpenOrCreate(ttu_sim::kSharedBlockName, ttu_sim::kSharedBlockSize));
    std::memset(block_.data(), 0, ttu_sim::kSharedBlockSize);
    ASSERT_TRUE(simulator_.Start(BinPath("vexbox"), {"--headless"}));
    for (std::uint64_t end = os::NowMs() + 10000; os::NowMs() < end && simWindow_ == os::kNoWindow; os::SleepReal(10)) {
      simWindow_ = os::FindWindowByTitle(title);
    }
    ASSERT_NE(simWindow_, os::kNoWindow) << simulator_.Errors();
    for (std::uint64_t end = os::NowMs() + 10000; os::NowMs() < end && Control("state").empty(); os::SleepReal(10)) {
    }
    os::RegisterWindowClass("TestService", [this](os::WindowHandle, std::uint32_t message, std::uint64_t wParam,
                                                  std::int64_t) -> std::int64_t {
      received_.push_back({message, wParam});
      return 0;
    });
    service_ = os::CreateTopLevelWindow("TestService", "TTU SP Main Wnd");
    ASSERT_NE(service_, os::kNoWindow);
  }

  void TearDown() override {
    os::DestroyTopLevelWindow(service_);
    os::UnregisterWindowClass("TestService");
  }

  bool Send(std::uint32_t message, std::uint64_t wParam = 0, std::int64_t lParam = 0) {
    return os::SendWindowMessage(simWindow_, message, wParam, lParam, 3000);
  }

  unsigned char* Block() { return static_cast<unsigned char*>(block_.data()); }

  void PutInt(std::size_t offset, std::int32_t value) { std::memcpy(Block() + offset, &value, 4); }

  void PutText(int x, int y, std::uint8_t attributes, const std::string& text, int count) {
    Block()[ttu_sim::kRecordType] = ttu_sim::kRecordTextType;
    PutInt(ttu_sim::kRecordX, x);
    PutInt(ttu_sim::kRecordY, y);
    PutInt(ttu_sim::kRecordCount, count);
    PutInt(ttu_sim::kRecordHeight, 1);
    PutInt(ttu_sim::kRecordAttributes, attributes);
    std::memcpy(Block() + ttu_sim::kRecordText, text.c_str(), text.size() + 1);
  }

  void PutClear(std::uint8_t type, int x, int y, int width, int height) {
    Block()[ttu_sim::kRecordType] = type;
    PutInt(ttu_sim::kRecordX, x);
    PutInt(ttu_sim::kRecordY, y);
    PutInt(ttu_sim::kRecordCount, width);
    PutInt(ttu_sim::kRecordHeight, height);
    PutInt(ttu_sim::kRecordAttributes, 0);
  }

  // A control command run on another thread while this thread answers the
  // messages the simulator sends to the service window meanwhile.
  std::string ControlWhilePumping(const std::string& command) {
    auto answer = std::async(std::launch::async, Control, command);
    os::WindowMessage message;
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      if (os::WaitWindowMessage(message, 20) == os::MessageWait::Message) os::DispatchWindowMessage(message);
    }
    return answer.get();
  }

  // Collects posted messages for a while.
  void Pump(std::size_t expected) {
    os::WindowMessage message;
    for (std::uint64_t end = os::NowMs() + 5000; received_.size() < expected && os::NowMs() < end;) {
      if (os::WaitWindowMessage(message, 50) == os::MessageWait::Message) os::DispatchWindowMessage(message);
    }
  }

  TestRoot root_;
  os::SharedBlock block_;
  ChildProcess simulator_;
  os::WindowHandle simWindow_ = os::kNoWindow;
  os::WindowHandle service_ = os::kNoWindow;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> received_;  // message, wParam (after kMsgCreate)
};

TEST_F(VexboxTest, OpenSequenceAndRecordsShowOnScreenAndInState) {
  os::RegKey settings;
  ASSERT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\DEVINFO\\TTU", true, settings),
            os::RegStatus::Ok);
  settings.SetDword(L"WindowResolution", 2);
  StartSimulator("Vexbox_1024_768");

  // The service's open sequence.
  ASSERT_TRUE(Send(WM_SIM_SP_HANDLE, service_));
  ASSERT_TRUE(Send(WM_SIM_RESOLUTION, 32, 16));
  ASSERT_TRUE(Send(WM_SIM_BEEP, 4 + 5));
  PutClear(ttu_sim::kRecordClearAll, 0, 0, 128, 64);
  ASSERT_TRUE(Send(WM_SIM_CLEAR_ALL));
  ASSERT_TRUE(Send(WM_SIM_SET_LED, 2, 1));
  ASSERT_TRUE(Send(WM_SIM_SET_LED, 3, 1));
  ASSERT_TRUE(Send(WM_SIM_SET_LED, 4, 0));

  PutText(3, 2, ttu_sim::kAttributeInverted, "HELLO", 5);
  ASSERT_TRUE(Send(WM_SIM_WRITE));
  PutText(28, 4, 0, "ABCDEFGHIJ", 10);  // runs past the right edge: clipped
  ASSERT_TRUE(Send(WM_SIM_WRITE));
  PutText(0, 6, 0, "XYZW", 3);  // the count bounds the text
  ASSERT_TRUE(Send(WM_SIM_WRITE));
  PutText(0, 16, 0, "BELOW", 5);  // below the last row: dropped
  ASSERT_TRUE(Send(WM_SIM_WRITE));
  PutClear(ttu_sim::kRecordClearArea, 0, 2, 5, 1);
  ASSERT_TRUE(Send(WM_SIM_CLEAR_AREA));
  PutText(10, 8, 0, "QQQ", 3);
  ASSERT_TRUE(Send(WM_SIM_WRITE));
  PutText(10, 8, 0, "__", 2);  // a text record with WM_SIM_CLEAR_AREA erases its field
  ASSERT_TRUE(Send(WM_SIM_CLEAR_AREA));
  ASSERT_TRUE(Send(WM_SIM_READ_START, ttu_sim::kKeyModeNumeric, ttu_sim::kEchoFlashing));

  std::vector<std::string> screen = Lines(Control("screen"));
  ASSERT_EQ(screen.size(), 17u);  // "ok" and 16 rows
  EXPECT_EQ(screen[0], "ok");
  EXPECT_EQ(screen[1 + 2], "     LLO" + std::string(24, ' '));
  EXPECT_EQ(screen[1 + 4], std::string(28, ' ') + "ABCD");
  EXPECT_EQ(screen[1 + 6].substr(0, 4), "XYZ ");
  EXPECT_EQ(screen[1 + 8], std::string(12, ' ') + "Q" + std::string(19, ' '));
  EXPECT_EQ(Lines(Control("attributes"))[1 + 2].substr(0, 8), "00000222");

  std::string state = Control("state");
  EXPECT_EQ(StateValue(state, "title"), "Vexbox_1024_768");
  EXPECT_EQ(StateValue(state, "connection"), "connected");
  EXPECT_EQ(StateValue(state, "service_window"), std::to_string(service_));
  EXPECT_EQ(StateValue(state, "resolution"), "32x16");
  EXPECT_EQ(StateValue(state, "leds"), "0,1,1,0,0,0,0,0");
  EXPECT_EQ(StateValue(state, "beep"), "9");
  EXPECT_EQ(StateValue(state, "reading"), "1");
  EXPECT_EQ(StateValue(state, "key_mode"), "10");
  EXPECT_EQ(StateValue(state, "echo"), "15");

  // A clear-all record sent with WM_SIM_CLEAR_AREA clears the whole screen.
  PutClear(ttu_sim::kRecordClearAll, 0, 0, 32, 16);
  ASSERT_TRUE(Send(WM_SIM_CLEAR_AREA));
  ASSERT_TRUE(Send(WM_SIM_READ_STOP));
  ASSERT_TRUE(Send(WM_SIM_CLOSE));
  EXPECT_EQ(Control("screen"), "ok\n" + [] {
    std::string rows;
    for (int i = 0; i < 16; ++i) rows += std::string(32, ' ') + "\n";
    return rows;
  }());
  state = Control("state");
  EXPECT_EQ(StateValue(state, "reading"), "0");
  EXPECT_EQ(StateValue(state, "connection"), "disconnected");
}

// The read messages do not tell a password read from a text read: the
// simulator tells it from what the service echoes, so its face can say so.
TEST_F(VexboxTest, AReadThatEchoesStarsIsShownAsAPasswordRead) {
  StartSimulator("Vexbox_800_600");
  ASSERT_TRUE(Send(WM_SIM_SP_HANDLE, service_));
  const struct {
    const char* echoed;  // written into the field during the read
    const char* password;
  } steps[] = {{"_   ", "0"}, {"*", "1"}, {"*_", "1"}, {"**  ", "1"}};
  ASSERT_TRUE(Send(WM_SIM_READ_START, ttu_sim::kKeyModeNumeric, ttu_sim::kEchoText));
  EXPECT_EQ(StateValue(Control("state"), "password"), "0");
  for (const auto& step : steps) {
    PutText(0, 1, 0, step.echoed, static_cast<int>(std::strlen(step.echoed)));
    ASSERT_TRUE(Send(WM_SIM_WRITE));
    EXPECT_EQ(StateValue(Control("state"), "password"), step.password) << step.echoed;
  }
  ASSERT_TRUE(Send(WM_SIM_READ_STOP));
  EXPECT_EQ(StateValue(Control("state"), "password"), "0") << "no read, no password";

  // A read that echoes the keys as typed is no password read.
  ASSERT_TRUE(Send(WM_SIM_READ_START, ttu_sim::kKeyModeNumeric, ttu_sim::kEchoText));
  PutText(0, 1, 0, "12_", 3);
  ASSERT_TRUE(Send(WM_SIM_WRITE));
  EXPECT_EQ(StateValue(Control("state"), "password"), "0");
}

TEST_F(VexboxTest, TypedKeysReachTheInputPartAndTheServiceWindow) {
  StartSimulator("Vexbox_800_600");
  EXPECT_EQ(Control("type 1"), "error: no service is connected\n");
  ASSERT_TRUE(Send(WM_SIM_SP_HANDLE, service_));

  ASSERT_EQ(Control("type 7A"), "ok\n");
  for (const char* key : {"enter", "cancel", "clear"}) ASSERT_EQ(Control(std::string("key ") + key), "ok\n") << key;
  EXPECT_EQ(Block()[ttu_sim::kInputCount], 5);
  const unsigned char expectedCodes[] = {'7', 'A', ttu_sim::kKeyEnter, ttu_sim::kKeyCancel, ttu_sim::kKeyClear};
  EXPECT_EQ(std::memcmp(Block() + ttu_sim::kInputKeys, expectedCodes, sizeof(expectedCodes)), 0);

  Pump(6);
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> expectedMessages = {
      {os::kMsgCreate, 0},
      {WM_SP_NUMBER_PRESS, '7'},
      {WM_SP_KEY_PRESS, 'A'},
      {WM_SP_ENTER_PRESS, ttu_sim::kKeyEnter},
      {WM_SP_COMMAND_PRESS, ttu_sim::kKeyCancel},
      {WM_SP_COMMAND_PRESS, ttu_sim::kKeyClear},
  };
  EXPECT_EQ(received_, expectedMessages);

  // Keys the keyboard does not have, and a full input part, store nothing.
  for (const char* text : {"type _", "type a\\b", "key escape"}) {
    EXPECT_EQ(Control(text).rfind("error: ", 0), 0u) << text;
  }
  EXPECT_EQ(Block()[ttu_sim::kInputCount], 5);
  Block()[ttu_sim::kInputCount] = 255;
  EXPECT_EQ(Control("type 9"), "error: the input part is full\n");
  EXPECT_EQ(Block()[ttu_sim::kInputCount], 255);
  EXPECT_EQ(Block()[ttu_sim::kInputKeys + 255], 0);
}

TEST_F(VexboxTest, OperatorSwitchAndCloseAreSentToTheServiceWindow) {
  StartSimulator("Vexbox_800_600");
  ASSERT_TRUE(Send(WM_SIM_SP_HANDLE, service_));
  EXPECT_EQ(ControlWhilePumping("switch supervisor"), "ok\n");
  EXPECT_EQ(StateValue(Control("state"), "operator"), "supervisor");
  EXPECT_EQ(ControlWhilePumping("switch inservice"), "ok\n");
  EXPECT_EQ(ControlWhilePumping("close"), "ok\n");
  // The close notice comes from the simulator's main thread as it ends.
  for (std::uint64_t end = os::NowMs() + 5000; simulator_.Running() && os::NowMs() < end;) {
    os::WindowMessage message;
    if (os::WaitWindowMessage(message, 20) == os::MessageWait::Message) os::DispatchWindowMessage(message);
  }
  EXPECT_EQ(simulator_.Wait(5000), 0);
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> expected = {
      {os::kMsgCreate, 0},
      {WM_SP_OPERATOR_SWITCH, ttu_sim::kSwitchSupervisor},
      {WM_SP_OPERATOR_SWITCH, ttu_sim::kSwitchInService},
      {WM_SP_SIMULATOR_CLOSED, 0},
  };
  EXPECT_EQ(received_, expected);
  EXPECT_FALSE(os::IsWindowAlive(simWindow_));
  EXPECT_FALSE(std::filesystem::exists(root_ / "devices/terminal.sock"));
}

// A client that trickles its command a byte at a time gets one time limit
// for the whole line (2 s), not one per byte: the simulator drops it and
// answers the next client.
TEST_F(VexboxTest, ControlLineThatTricklesInIsDroppedAtItsDeadline) {
  StartSimulator("Vexbox_800_600");
  const int slow = os::ConnectLocalSocket(os::RootPath("devices/terminal.sock"), SOCK_STREAM, false);
  ASSERT_GE(slow, 0);
  // One byte every 300 ms for up to 9 s: each within a per-byte wait, the
  // whole far beyond a line's limit.
  bool dropped = false;
  for (int i = 0; i < 30 && !dropped; ++i) {
    dropped = send(slow, "s", 1, MSG_NOSIGNAL) != 1;
    char c;
    if (!dropped && recv(slow, &c, 1, MSG_DONTWAIT) == 0) dropped = true;
    os::SleepReal(300);
  }
  close(slow);
  EXPECT_TRUE(dropped) << "the simulator kept reading the trickled line";
  EXPECT_EQ(StateValue(Control("state"), "title"), "Vexbox_800_600");
}

}  // namespace
