// The text terminal service killed with SIGKILL while it works: during a read
// with keys being typed, and while display commands stream in, a few rounds
// at different moments. What it leaves must be whole (registry, trace file),
// and a service started again on the same root, with the same simulator still
// running, must work at once: no endpoint, window or shared block of the dead
// one may stand in its way, and the simulator must not go on showing the dead
// one's read.
#include <deque>
#include <regex>
#include <sstream>

#include "database_check.h"
#include "terminal_service_fixture.h"

namespace ttu_test {
namespace {

using nlohmann::json;

// The lines of a trace file that are not whole trace lines. Each line goes
// out with one write, so a killed writer leaves no torn line, not even at the
// end: every line has its time stamp, its three fields, the function, the
// message and its line break.
std::vector<std::string> TornTraceLines(const std::string& trace) {
  static const std::regex kLine(
      R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[TTU\]\[(SP|DEVICE)\]\[(Normal|Error|NORMAL)\] \S+ : .*)");
  std::vector<std::string> torn;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (!std::regex_match(line, kLine)) torn.push_back(line);
  }
  if (!trace.empty() && trace.back() != '\n') torn.push_back("(no line break at the end)");
  return torn;
}

json DigitReadPayload(int chars) {
  return {{"numOfChars", chars},
          {"posX", 0},
          {"posY", 3},
          {"echoMode", "text"},
          {"visible", true},
          {"activeKeys", {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"}},
          {"activeCommandKeys", {{"enter", json::object()}, {"cancel", json::object()}}}};
}

class KilledServiceTest : public TerminalServiceTest {
 protected:
  // What every kill must leave: a sound registry, a whole trace, and the
  // simulator still running.
  void ExpectWholeAfterKill() {
    EXPECT_EQ(testing_support::DatabaseIntegrity(root_ / "registry.db"), "ok");
    EXPECT_EQ(TornTraceLines(Trace()), std::vector<std::string>{});
    EXPECT_TRUE(simulator().Running()) << simulator().Errors();
  }

  // A service started again on the same root works at once: it opens on the
  // simulator, which shows no read of the dead one, shows what it writes,
  // and a read completes with the keys typed.
  void ExpectRestartWorks() {
    ASSERT_TRUE(StartService()) << service().Errors();
    EXPECT_EQ(Status()["fwDevice"], 0);
    EXPECT_EQ(ErrorCode(), "");
    EXPECT_EQ(SimState("connection"), "connected");
    EXPECT_EQ(SimState("reading"), "0");
    EXPECT_EQ(SimState("input_count"), "0");

    ASSERT_EQ(Send("TextTerminal.Write", {{"posX", 0}, {"posY", 0}, {"text", "AGAIN"}}).completionCode, "success");
    EXPECT_TRUE(RowShows(0, "AGAIN")) << ScreenRow(0);

    const std::int64_t read = StartRead(DigitReadPayload(4), 20000);
    const Reply reply = TypeAndEnter(read, "42");
    ASSERT_EQ(reply.completionCode, "success") << reply.errorDescription;
    EXPECT_EQ(reply.payload["input"], "42");
    EXPECT_TRUE(RowShows(3, "42")) << ScreenRow(3);
    EXPECT_EQ(TornTraceLines(Trace()), std::vector<std::string>{});
  }

  // The n-th command of a stream of writes, clears and lights.
  std::int64_t BeginDisplayCommand(int n) {
    switch (n % 3) {
      case 0:
        return Begin("TextTerminal.Write", {{"posX", n % 20}, {"posY", n % 16}, {"text", "LINE " + std::to_string(n)}});
      case 1:
        return Begin("TextTerminal.ClearScreen",
                     {{"screen", {{"positionX", 0}, {"positionY", n % 16}, {"width", 10}, {"height", 1}}}});
      default:
        return Begin("Lights.SetLight", {{"led" + std::to_string(n % 8 + 1),
                                          {{"default", {{"flashRate", n % 2 ? "off" : "continuous"}}}}}});
    }
  }
};

TEST_F(KilledServiceTest, KilledDuringAReadWithKeysTyped) {
  StartSimulator();
  // Killed right after the read started, and after some keys were taken;
  // each time one more key is on its way.
  for (const int keysTaken : {0, 2, 5}) {
    SCOPED_TRACE("keys taken before the kill: " + std::to_string(keysTaken));
    ASSERT_TRUE(StartService()) << service().Errors();
    StartRead(DigitReadPayload(8), 20000);
    for (int key = 0; key < keysTaken; ++key) Press("type " + std::to_string(key), kKeyPressed);
    ASSERT_EQ(Control("type 9").rfind("ok", 0), 0u);
    KillService();
    ExpectWholeAfterKill();
  }
  ExpectRestartWorks();
}

TEST_F(KilledServiceTest, KilledWhileDisplayCommandsStreamIn) {
  StartSimulator();
  // Writes, clears and lights stream in: a new one is sent for each that
  // completes, so 20 are always queued. The service dies after the first,
  // some or many of them completed.
  constexpr std::size_t kQueued = 20;
  for (const int completedBeforeKill : {1, 30, 100}) {
    SCOPED_TRACE("commands completed before the kill: " + std::to_string(completedBeforeKill));
    ASSERT_TRUE(StartService()) << service().Errors();
    int sent = 0;
    std::deque<std::int64_t> queued;
    while (queued.size() < kQueued) queued.push_back(BeginDisplayCommand(sent++));
    for (int completed = 0; completed < completedBeforeKill; ++completed) {
      const Reply reply = Await(queued.front());
      ASSERT_EQ(reply.completionCode, "success") << reply.errorDescription;
      queued.pop_front();
      queued.push_back(BeginDisplayCommand(sent++));
    }
    KillService();
    ExpectWholeAfterKill();
  }
  ExpectRestartWorks();
}

}  // namespace
}  // namespace ttu_test
