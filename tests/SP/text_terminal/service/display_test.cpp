// The display commands on a running service: write, clear, lights, beep,
// resolution, their argument checks, and the status after a failed send.
#include <signal.h>

#include "terminal_service_fixture.h"

namespace ttu_test {
namespace {

using nlohmann::json;

class DisplayTest : public TerminalServiceTest {
 protected:
  // The base set-up comes first, then the simulator, then the service, so that the terminal is
  // already there when the service starts.
  void SetUp() override {
    TerminalServiceTest::SetUp();
    StartSimulator();
    ASSERT_TRUE(StartService()) << service().Errors();
  }

  Reply Write(int x, int y, const std::string& text) {
    return Send("TextTerminal.Write", {{"posX", x}, {"posY", y}, {"text", text}});
  }
  Reply Clear(int x, int y, int width, int height) {
    return Send("TextTerminal.ClearScreen",
                {{"screen", {{"positionX", x}, {"positionY", y}, {"width", width}, {"height", height}}}});
  }
};

TEST_F(DisplayTest, WriteAndClearShowOnTheSimulator) {
  ASSERT_EQ(Write(2, 1, "HELLO").completionCode, "success");
  ASSERT_EQ(Write(0, 3, "ABCDEF").completionCode, "success");
  // Positions count from 0, so x = 2, y = 1 leaves two blanks in front of the text in the second
  // row.
  EXPECT_EQ(ScreenRow(1), "  HELLO");

  // An area that reaches past the right edge is passed on as it is.
  ASSERT_EQ(Clear(1, 3, 2, 1).completionCode, "success");
  EXPECT_EQ(ScreenRow(3), "A  DEF");
  ASSERT_EQ(Clear(5, 3, 1000, 1).completionCode, "success");
  // Column 5 held the F. ScreenRow leaves out blanks at the end of a row, so five characters
  // remain.
  EXPECT_EQ(ScreenRow(3), "A  DE");

  // The whole terminal: a clear-all record, sent as a clear-area message.
  ASSERT_EQ(Send("TextTerminal.ClearScreen").completionCode, "success");
  EXPECT_EQ(ScreenRow(1), "");
  EXPECT_EQ(ScreenRow(3), "");
  EXPECT_EQ(Status()["fwDevice"], 0);
  EXPECT_EQ(ErrorCode(), "");
}

TEST_F(DisplayTest, PositionsAndSizesOutsideTheTerminalAreRefused) {
  // A successful command empties the error code, so a code stored beforehand shows whether a
  // refused one left it alone.
  SetString("SOFTWARE\\ATM\\ErrorCode", "TTU", "9704087");
  struct Case {
    const char* what;
    std::function<Reply()> command;
    const char* trace;
  };
  // The terminal has 40 columns and 20 rows, so 40 and 20 are the first values out of range. The
  // width case also has height 0 and still reports the width, which is therefore checked first.
  const Case cases[] = {
      {"write at x = MaxColumn", [this] { return Write(40, 0, "X"); }, "Invalid Point X"},
      {"write at x = -1", [this] { return Write(-1, 0, "X"); }, "Invalid Point X"},
      {"write at y = -1", [this] { return Write(0, -1, "X"); }, "Invalid Point Y"},
      {"write at y = MaxRow", [this] { return Write(0, 20, "X"); }, "Invalid Point Y"},
      {"clear at x = MaxColumn", [this] { return Clear(40, 0, 1, 1); }, "Invalid Point X"},
      {"clear at y = MaxRow", [this] { return Clear(0, 20, 1, 1); }, "Invalid Point Y"},
      {"clear of width 0", [this] { return Clear(0, 0, 0, 0); }, "Invalid Width"},
      {"clear of height 0", [this] { return Clear(0, 0, 1, 0); }, "Invalid Height"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = TraceCount(c.trace);
    const Reply reply = c.command();
    EXPECT_EQ(reply.completionCode, "invalidData");
    EXPECT_EQ(reply.errorDescription, "WFS_ERR_INVALID_DATA (-52)");
    // Several cases share one trace text, so finding it would prove nothing; the count has to rise
    // by exactly one for each command.
    EXPECT_EQ(TraceCount(c.trace), before + 1);
  }
  // Refused arguments change neither the status nor the error code.
  EXPECT_EQ(Status()["fwDevice"], 0);
  EXPECT_EQ(ErrorCode(), "9704087");
}

TEST_F(DisplayTest, MaxColumnZeroMakesEveryColumnInvalid) {
  service().Stop();
  SetSetting("MaxColumn", 0);
  ASSERT_TRUE(StartService()) << service().Errors();
  // A column must be below MaxColumn, and with a limit of 0 not even column 0 is.
  EXPECT_EQ(Write(0, 0, "X").completionCode, "invalidData");
  EXPECT_EQ(Status()["wDisplaySizeX"], 0);
}

TEST_F(DisplayTest, SetLightShowsEveryFlashRateSteadilyOn) {
  ASSERT_EQ(Send("Lights.SetLight", {{"led5", {{"default", {{"flashRate", "slow"}}}}}}).completionCode, "success");
  // led5 is at index 4, as the status list counts from 0. The slow rate asked for is reported as
  // 0x80, and the simulator shows the light simply as on.
  EXPECT_EQ(Status()["wLEDs"][4], 0x80);
  EXPECT_EQ(SimState("leds"), "0,1,1,0,1,0,0,0");
  ASSERT_EQ(Send("Lights.SetLight", {{"led5", {{"default", {{"flashRate", "off"}}}}}}).completionCode, "success");
  // A light that is off is reported as 1, not 0.
  EXPECT_EQ(Status()["wLEDs"][4], 1);
  EXPECT_EQ(SimState("leds"), "0,1,1,0,0,0,0,0");

  const Reply outside = Send("Lights.SetLight", {{"led9", {{"default", {{"flashRate", "continuous"}}}}}});
  EXPECT_EQ(outside.completionCode, "commandErrorCode");
  EXPECT_EQ(outside.errorCode, "invalidLight");
  // The status holds eight lights, so led9 has no entry. The refusal leaves the list as it was,
  // with led5 back at 1.
  EXPECT_EQ(Status()["wLEDs"], json({0x80, 0x80, 0x80, 1, 1, 1, 1, 1}));
}

TEST_F(DisplayTest, BeepAcceptsTheTerminalsValuesWithoutSending) {
  const std::string beepsBefore = SimState("beeps");
  struct Case {
    json beep;
    const char* completion;
  };
  // Continuous adds 0x80 to the value of the beep type: critical is 0x20 and becomes 0xA0. Without
  // a type the value is 0x01 for off, and off combined with continuous, 0x81, is the one
  // combination here that fails.
  const Case cases[] = {
      {json::object(), "success"},                                            // 0x01 off
      {{{"beepType", "keyPress"}}, "success"},                                // 0x02
      {{{"beepType", "critical"}}, "success"},                                // 0x20
      {{{"beepType", "exclamation"}, {"continuous", true}}, "success"},       // 0x84
      {{{"beepType", "critical"}, {"continuous", true}}, "success"},          // 0xA0
      {{{"continuous", true}}, "internalError"},                              // 0x81
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beep.dump());
    const Reply reply = Send("TextTerminal.Beep", {{"beep", c.beep}});
    EXPECT_EQ(reply.completionCode, c.completion) << reply.errorDescription;
  }
  // The simulator's beep state is the same after all six commands, so even the accepted ones did
  // not reach it.
  EXPECT_EQ(SimState("beeps"), beepsBefore);
}

TEST_F(DisplayTest, SetResolutionAcceptsOnlyTheTerminalSize) {
  // Starting from 0 makes the 1 read back below proof that the command wrote the setting.
  SetSetting("DisplayResolution", 0);  // rewritten from the window grid in use
  const Reply same = Send("TextTerminal.SetResolution", {{"resolution", {{"sizeX", 40}, {"sizeY", 20}}}});
  EXPECT_EQ(same.completionCode, "success");
  EXPECT_EQ(SimState("resolution"), "40x20");
  EXPECT_EQ(GetSetting("DisplayResolution"), 1u);

  const Reply other = Send("TextTerminal.SetResolution", {{"resolution", {{"sizeX", 128}, {"sizeY", 64}}}});
  EXPECT_EQ(other.completionCode, "commandErrorCode");
  EXPECT_EQ(other.errorCode, "resolutionNotSupported");
  EXPECT_NE(Trace().find("(wSizeX=128, wSizeY=64) - This Resolution is not Supported"), std::string::npos);

  const Reply caps = Send("Common.Capabilities");
  // The one size offered is the one SetResolution accepts; the refused request has not added to
  // it.
  EXPECT_EQ(caps.payload["textTerminal"]["resolutions"], json::array({{{"sizeX", 40}, {"sizeY", 20}}}));
}

TEST_F(DisplayTest, StatusShowsAHardwareErrorAfterAFailedSendUntilTheNextSuccess) {
  // A simulator that does not answer makes the timed send run out.
  ASSERT_EQ(kill(simulator().pid(), SIGSTOP), 0);
  const Reply failed = Write(0, 0, "LOST");
  // Resumed straight after the command and before any check, so the simulator is running again for
  // the second write and the clean-up.
  kill(simulator().pid(), SIGCONT);
  EXPECT_EQ(failed.completionCode, "internalError");
  EXPECT_EQ(failed.errorDescription, "WFS_ERR_SOFTWARE_ERROR (-53)");
  // The failure stays visible in both the status and the stored error code until a later command
  // succeeds; reading the status does not reset it.
  EXPECT_EQ(Status()["fwDevice"], 4);
  EXPECT_EQ(ErrorCode(), "9704087");
  EXPECT_NE(Trace().find("SendMessageTimeout() Failed"), std::string::npos);

  // One successful write is enough to return the device status to 0 and empty the error code, with
  // no restart of the service.
  ASSERT_EQ(Write(0, 1, "BACK").completionCode, "success");
  EXPECT_EQ(Status()["fwDevice"], 0);
  EXPECT_EQ(ErrorCode(), "");
}

}  // namespace
}  // namespace ttu_test
