// Opening the text terminal service: versions, LEDs, the simulator's set-up,
// a simulator that must be started, a missing PIN pad window, and the
// operator switch message.
#include <filesystem>

#include "terminal_service_fixture.h"

namespace ttu_test {
namespace {

using nlohmann::json;

class OpenTest : public TerminalServiceTest {};

TEST_F(OpenTest, CommandLineWithoutServiceShowsAMessageAndEnds) {
  const auto run = testing_support::RunProgram(testing_support::BinPath("QL_DOD4OR"), {"TextTerminal1"}, {}, 10000);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.err.find("QL_DOD4OR: Cannot launch command console."), std::string::npos) << run.err;
  EXPECT_EQ(Trace(), "");  // no device was built
}

TEST_F(OpenTest, OpenReportsVersionsAndSetsUpTheSimulator) {
  SetSetting("Beep", 3);
  SetSetting("DisplayResolution", 0);
  SetString("SOFTWARE\\ATM\\DEVINFO\\SIU", "OperatorSwitch", "Supervisor");
  SetString("SOFTWARE\\ATM\\ErrorCode", "TTU", "9704087");
  StartSimulator();
  ASSERT_TRUE(StartService()) << service().Errors();

  EXPECT_EQ(GetString("SOFTWARE\\ATM\\SP_Version", "TTU"), "V 04.02.02");
  EXPECT_EQ(GetString("SOFTWARE\\ATM\\EP_Version", "TTU"), "V 01.02.01");
  EXPECT_EQ(ErrorCode(), "");
  const json status = Status();
  EXPECT_EQ(status["fwDevice"], 0);
  // Status LEDs 0 and 1 on; the supervisor switch: LED 2 off, LED 3 on.
  EXPECT_EQ(status["wLEDs"], json({0x80, 0x80, 1, 0x80, 1, 1, 1, 1}));
  // The delivered registry gives the delivered simulator's 40 x 20.
  EXPECT_EQ(status["wDisplaySizeX"], 40);
  EXPECT_EQ(status["wDisplaySizeY"], 20);

  // The simulator got the service window, the 32 x 16 grid, beep 3 + 4 and
  // its LEDs 2 and 4 on (LED numbers there count from 1).
  EXPECT_EQ(SimState("connection"), "connected");
  EXPECT_EQ(SimState("resolution"), "32x16");
  EXPECT_EQ(SimState("beep"), "7");
  EXPECT_EQ(SimState("leds"), "0,1,0,1,0,0,0,0");
  const std::string trace = Trace();
  EXPECT_NE(trace.find("SP Version => V 04.02.02"), std::string::npos);
  EXPECT_NE(trace.find("< Last Updated 2005-01-06 > TTU SP for Simulator"), std::string::npos);

  // Stopping the service tells the simulator.
  EXPECT_EQ(service().Stop(), 0);
  EXPECT_EQ(SimState("connection"), "disconnected");
}

TEST_F(OpenTest, OpenStartsTheInstalledSimulatorWhenItsWindowIsMissing) {
  // The same program is started for every resolution; the title it takes
  // from the setting is the one the service waits for.
  for (const auto& [resolution, title] : {std::pair{1u, "Vexbox_800_600"}, std::pair{2u, "Vexbox_1024_768"}}) {
    SCOPED_TRACE(title);
    SetSetting("WindowResolution", resolution);
    ASSERT_TRUE(StartService()) << service().Errors();
    EXPECT_EQ(Status()["fwDevice"], 0);
    EXPECT_EQ(SimState("title"), title);
    EXPECT_EQ(SimState("connection"), "connected");
    EXPECT_EQ(SimState("leds"), "0,1,1,0,0,0,0,0");  // in service
    TearDown();
  }
}

TEST_F(OpenTest, SettingsOutsideTheirRangeTakeTheirDefaultsWrittenBack) {
  SetSetting("WindowResolution", 3);
  SetSetting("Beep", 6);
  SetSetting("MaxRow", 513);
  SetSetting("UsePin", 3);
  SetSetting("CLEAR", "backspace");
  SetSetting("TraceLevel", 7);
  StartPinPad();  // UsePin falls back to 1
  StartSimulator();
  ASSERT_TRUE(StartService()) << service().Errors();
  EXPECT_EQ(GetSetting("WindowResolution"), 1u);
  EXPECT_EQ(GetSetting("Beep"), 0u);
  EXPECT_EQ(GetSetting("MaxRow"), 64u);
  EXPECT_EQ(GetSetting("UsePin"), 1u);
  EXPECT_EQ(GetString("SOFTWARE\\ATM\\DEVINFO\\TTU", "CLEAR"), "BACKSPACE");
  EXPECT_EQ(GetSetting("TraceLevel"), 1u);
}

TEST_F(OpenTest, OpenWithUsePinFailsWithoutThePinPadWindow) {
  SetSetting("UsePin", 1);
  StartSimulator();
  EXPECT_NE(RunServiceThatFailsToOpen(), 0);
  EXPECT_EQ(ErrorCode(), "9704050");
  EXPECT_NE(Trace().find("PinPad SP is not Found"), std::string::npos);
}

TEST_F(OpenTest, MissingSimulatorProgramAndUnmappableBlockFailTheOpenWithTheirOwnCodes) {
  {
    SCOPED_TRACE("simulator program missing");
    std::filesystem::remove(root_ / "Windows/Vexbox_640_480.exe");
    EXPECT_NE(RunServiceThatFailsToOpen(), 0);
    EXPECT_EQ(ErrorCode(), "9704050");
    const std::string trace = Trace();
    EXPECT_NE(trace.find("CreateProcess Failure"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Simulator is not Executed"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Shared Memory"), std::string::npos) << trace;
  }
  {
    SCOPED_TRACE("shared block cannot be mapped");
    // The simulator keeps the block it mapped; the service finds a folder
    // where the block's file should be.
    StartSimulator();
    const auto block = root_ / "shm/SharedMemoryOfVexboxul";
    std::filesystem::rename(block, root_ / "shm/taken-away");
    std::filesystem::create_directory(block);
    std::filesystem::remove(root_ / "ATM/Trace/QL_DOD4OR.log");
    EXPECT_NE(RunServiceThatFailsToOpen(), 0);
    EXPECT_EQ(ErrorCode(), "9704060");
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Shared Memory Handler Creation Failure"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Shared Memory is not Mapped"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Simulator is not Executed"), std::string::npos) << trace;
  }
}

TEST_F(OpenTest, OpenWithUsePinTellsThePinPadWindowAboutReads) {
  SetSetting("UsePin", 1);
  StartPinPad();
  StartSimulator();
  ASSERT_TRUE(StartService()) << service().Errors();
  const std::int64_t read = StartRead({{"numOfChars", 4}, {"activeKeys", {"one"}}, {"activeCommandKeys", {{"enter", json::object()}}}});
  Press("key enter", "Enter Key Pressed");
  EXPECT_EQ(Await(read).completionCode, "success");
  ASSERT_TRUE(WaitUntil([this] { return CountOf(root_.ReadFile("devices/pinpad.log"), "WM_SIM_READ_STOP") > 0; }));
  const std::string log = root_.ReadFile("devices/pinpad.log");
  EXPECT_EQ(CountOf(log, "WM_SIM_READ_START wParam=0 lParam=0"), 1u) << log;
  EXPECT_EQ(CountOf(log, "WM_SIM_READ_STOP wParam=0 lParam=0"), 1u) << log;
}

TEST_F(OpenTest, OperatorSwitchMessageTurnsTheModeLeds) {
  StartSimulator();
  ASSERT_TRUE(StartService()) << service().Errors();
  struct Case {
    const char* position;
    int led2, led3;
    const char* trace;
  };
  for (const Case& c : {Case{"supervisor", 1, 0x80, "Supervisor Mode Key Pressed"},
                        Case{"inservice", 0x80, 1, "In Service Mode Key Pressed"}}) {
    SCOPED_TRACE(c.position);
    const std::size_t before = TraceCount(c.trace);
    ASSERT_EQ(Control(std::string("switch ") + c.position).rfind("ok", 0), 0u);
    EXPECT_EQ(TraceCount(c.trace), before + 1);
    const json leds = Status()["wLEDs"];
    EXPECT_EQ(leds[2], c.led2);
    EXPECT_EQ(leds[3], c.led3);
  }
}

}  // namespace
}  // namespace ttu_test
