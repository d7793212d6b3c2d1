// Card dip to the application and key press to the application, at the real
// time scale.
#include <cstdio>
#include <thread>

#include "benches.h"
#include "child_process/child_process.h"
#include "terminal/control_client.h"
#include "sim_machine/xfs_session.h"

namespace bench {
namespace {

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A latency row judged by its 95th percentile against a bound in milliseconds.
Row LatencyRow(std::string id, std::string what, std::vector<double> latencies, std::string bound, double goalMs) {
  Row row;
  row.id = std::move(id);
  row.what = std::move(what);
  row.ours = MakeFigure(std::move(latencies), "ms", Headline::P95);
  row.referenceLabel = std::move(bound);
  char goal[32];
  std::snprintf(goal, sizeof goal, "p95 ≤ %.0f ms", goalMs);
  row.goal = goal;
  row.met = row.ours.Value() <= goalMs;
  return row;
}

}  // namespace

void RunCardDipBench(const Settings& settings, BenchMachine& machine, Report& report) {
  const int dips = settings.quick ? 5 : 40;
  XfsSession session;
  if (!session.Connect(kCardReaderService, 5000)) {
    report.problems.push_back("card dip: cannot connect to the card reader service");
    return;
  }
  const std::string atmctl = (machine.binDir() / "atmctl").string();
  std::vector<double> latencies;
  for (int i = 1; i <= dips; ++i) {
    const nlohmann::json tracks = {{"track1", true}, {"track2", true}, {"track3", true}};
    if (!session.Send("CardReader.ReadRawData", i, tracks, 30000) ||
        !session.UntilMessage("event", "CardReader.InsertCardEvent", 10000)) {
      report.problems.push_back("card dip: ReadRawData did not start waiting for a card");
      return;
    }
    // The event comes before the reader is made ready for the card; a card
    // dipped within that moment is dropped by the reader's initialise, as it
    // would be at a real machine. A person takes longer than this to dip.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // From the moment the operator's command starts to the completion at the client.
    const auto start = Clock::now();
    const auto dip = child_process::RunProgram(atmctl, {"reader", "dip", "--card", "mag_only"}, {}, 10000);
    if (dip.exitCode != 0) {
      report.problems.push_back("card dip: atmctl reader dip failed: " + dip.err);
      return;
    }
    auto completion = session.UntilCompletion(i, 10000);
    if (!completion || completion->CompletionCode() != "success") {
      report.problems.push_back("card dip " + std::to_string(i) + ": ReadRawData did not complete with success" +
                                (completion ? ": " + completion->json.dump() : std::string()));
      return;
    }
    latencies.push_back(MillisecondsBetween(start, completion->readAt));
  }

  report.rows.push_back(LatencyRow("card_dip_to_application",
                                   "Card dip to the application (atmctl reader dip → ReadRawData completion)",
                                   std::move(latencies), "bound: one 200 ms status poll + one 50 ms wait", 260));
}

void RunKeyBench(const Settings& settings, Report& report) {
  const int presses = settings.quick ? 5 : 40;
  XfsSession session;
  if (!session.Connect(kTextTerminalService, 5000)) {
    report.problems.push_back("key press: cannot connect to the text terminal service");
    return;
  }
  const nlohmann::json read = {{"numOfChars", 1},
                               {"echoMode", "text"},
                               {"autoEnd", true},
                               {"activeKeys", {"one"}},
                               {"activeCommandKeys", {{"enter", {{"terminate", true}}}}}};
  std::vector<double> latencies;
  for (int i = 1; i <= presses; ++i) {
    if (!session.Send("TextTerminal.Read", i, read, 30000)) {
      report.problems.push_back("key press: cannot send TextTerminal.Read");
      return;
    }
    // The read has to be running before the key comes; the simulator's own
    // pacing of keys (about one per 100 ms) is respected too.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::string answer;
    const auto start = Clock::now();
    std::thread press([&answer] { vexbox::AskTerminal("type 1", answer); });
    auto event = session.UntilMessage("event", "TextTerminal.KeyEvent", 10000);
    press.join();
    if (!event) {
      report.problems.push_back("key press: no KeyEvent (simulator answered: " + answer + ")");
      return;
    }
    latencies.push_back(MillisecondsBetween(start, event->readAt));
    auto completion = session.UntilCompletion(i, 10000);
    if (!completion) {
      report.problems.push_back("key press: TextTerminal.Read did not complete");
      return;
    }
  }

  report.rows.push_back(LatencyRow("key_to_application",
                                   "Key to the application (key on the terminal simulator → KeyEvent at the client)",
                                   std::move(latencies), "bound: the window message path", 20));
}

}  // namespace bench
