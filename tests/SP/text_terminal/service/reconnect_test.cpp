// The simulator closed by its user: the service goes offline, refuses what
// needs the connection, and comes back online when the simulator is started
// again, without a restart. The simulator killed while a read runs: the read
// still ends, and the service works with the simulator started again; the
// same for a display command sent to a killed simulator.
#include <signal.h>

#include "terminal_service_fixture.h"

namespace ttu_test {
namespace {

using nlohmann::json;

class ReconnectTest : public TerminalServiceTest {
 protected:
  // What a failed wait shows: the status and the end of the trace.
  std::string StatusAndTraceTail() {
    const std::string trace = Trace();
    return Status().dump() + "\n" + trace.substr(trace.size() > 3000 ? trace.size() - 3000 : 0);
  }
};

TEST_F(ReconnectTest, ClosedSimulatorIsSetUpAgainWhenItComesBack) {
  StartSimulator();
  ASSERT_TRUE(StartService()) << service().Errors();

  ASSERT_EQ(Control("close").rfind("ok", 0), 0u);
  ASSERT_TRUE(WaitForDevice(1));
  EXPECT_NE(Trace().find("TTU Simulator is Closed by User"), std::string::npos);
  const Reply write = Send("TextTerminal.Write", {{"posX", 0}, {"posY", 0}, {"text", "X"}});
  EXPECT_EQ(write.errorDescription, "WFS_ERR_CONNECTION_LOST (-54)");
  const Reply read = Send("TextTerminal.Read", {{"numOfChars", 2}, {"activeKeys", {"one"}}});
  EXPECT_EQ(read.errorDescription, "WFS_ERR_CONNECTION_LOST (-54)");
  EXPECT_EQ(Status()["fwDevice"], 1);  // a read that never started leaves the status

  StartSimulator();
  ASSERT_TRUE(WaitForDevice(0)) << StatusAndTraceTail();
  EXPECT_NE(Trace().find("Simulator ReOpened"), std::string::npos);
  EXPECT_EQ(SimState("connection"), "connected");
  EXPECT_EQ(SimState("leds"), "0,1,1,0,0,0,0,0");
  EXPECT_EQ(ErrorCode(), "");
  ASSERT_EQ(Send("TextTerminal.Write", {{"posX", 1}, {"posY", 0}, {"text", "BACK"}}).completionCode, "success");
  EXPECT_TRUE(RowShows(0, " BACK")) << ScreenRow(0);
}

// Every connection hears of the simulator going and coming back, without
// asking.
TEST_F(ReconnectTest, EveryConnectionIsToldWhenTheSimulatorGoesAndComesBack) {
  StartSimulator();
  ASSERT_TRUE(StartService()) << service().Errors();
  testing_support::XfsTestClient clients[2];
  for (auto& c : clients) {
    ASSERT_TRUE(c.Connect(kService));
    ASSERT_TRUE(c.SendCommand("Common.Status", 1));  // each connection is registered once it was served
    c.UntilCompletion(1);
  }
  const json offline = {{"common", {{"device", "offline"}}}};
  const json online = {{"common", {{"device", "online"}}}};
  ASSERT_EQ(Control("close").rfind("ok", 0), 0u);
  for (auto& c : clients) {
    const json event = c.NextNamed("Common.StatusChangedEvent");
    EXPECT_EQ(event["header"]["type"], "unsolicited");
    EXPECT_FALSE(event["header"].contains("requestId"));
    EXPECT_EQ(event["payload"], offline);
  }
  StartSimulator();
  for (auto& c : clients) EXPECT_EQ(c.NextNamed("Common.StatusChangedEvent", 15000)["payload"], online);
}

TEST_F(ReconnectTest, SimulatorKilledDuringAReadEndsTheReadAndTheServiceWorksWithANewOne) {
  StartSimulator();
  ASSERT_TRUE(StartService()) << service().Errors();
  const std::int64_t read = StartRead({{"numOfChars", 4}, {"activeKeys", {"one", "two"}}}, 2000);
  ASSERT_EQ(kill(simulator().pid(), SIGKILL), 0);
  simulator().Wait(10000);
  const Reply reply = Await(read);
  ASSERT_TRUE(reply.completed);
  EXPECT_NE(reply.completionCode, "success");

  StartSimulator();
  ASSERT_TRUE(WaitForDevice(0)) << StatusAndTraceTail();
  ASSERT_EQ(Send("TextTerminal.Write", {{"posX", 1}, {"posY", 0}, {"text", "BACK"}}).completionCode, "success");
  EXPECT_TRUE(RowShows(0, " BACK")) << ScreenRow(0);
  const std::int64_t again = StartRead({{"numOfChars", 1}, {"activeKeys", {"one"}}, {"autoEnd", true}});
  Press("type 1", "");
  EXPECT_EQ(Await(again).completionCode, "success");
}

TEST_F(ReconnectTest, DisplayCommandToAKilledSimulatorFailsAndTheServiceComesBackWithANewOne) {
  StartSimulator();
  ASSERT_TRUE(StartService()) << service().Errors();
  ASSERT_EQ(kill(simulator().pid(), SIGKILL), 0);
  simulator().Wait(10000);
  const Reply write = Send("TextTerminal.Write", {{"posX", 0}, {"posY", 0}, {"text", "LOST"}});
  EXPECT_EQ(write.errorDescription, "WFS_ERR_SOFTWARE_ERROR (-53)");
  ASSERT_TRUE(WaitForDevice(1));  // offline while no simulator runs

  StartSimulator();
  ASSERT_TRUE(WaitForDevice(0)) << StatusAndTraceTail();
  EXPECT_NE(Trace().find("Simulator ReOpened"), std::string::npos);
  EXPECT_EQ(ErrorCode(), "");
  ASSERT_EQ(Send("TextTerminal.Write", {{"posX", 1}, {"posY", 0}, {"text", "BACK"}}).completionCode, "success");
  EXPECT_TRUE(RowShows(0, " BACK")) << ScreenRow(0);
}

}  // namespace
}  // namespace ttu_test
