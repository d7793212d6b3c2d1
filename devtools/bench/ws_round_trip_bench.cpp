// Common.Status round trip on the card reader service through atmhub against
// a bare WebSocket echo of the same messages on the same library.
#include <filesystem>
#include <fstream>
#include <thread>

#include "benches.h"
#include "child_process/child_process.h"
#include "state/hub_state_file.h"
#include "round_trip_compare.h"
#include "ws_client/ws_client.h"
#include "sim_machine/xfs_session.h"

namespace bench {
namespace {

using ws_client::ReadResult;
using ws_client::WebSocketClient;

// Sends `text` and reads messages until one that holds a completion; the
// time taken in microseconds, or a negative value when the answer did not
// come.
double TimeOneRoundTrip(WebSocketClient& client, const std::string& text) {
  const auto start = Clock::now();
  if (!client.Send(text)) return -1;
  std::string answer;
  do {
    if (client.Read(answer, 10000) != ReadResult::Message) return -1;
  } while (answer.find("\"completion\"") == std::string::npos);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The publisher address of the atmhub serving the current root, once it
// listens; "" when none comes up within `waitMs`.
std::string WaitForHub(child_process::ChildProcess& hub, int waitMs) {
  std::string publisher;
  for (int waited = 0; waited < waitMs && hub.Running(); waited += 10) {
    if (atmhub::FindRunningHub(publisher) && !publisher.empty()) return publisher;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

bool ConnectWithin(WebSocketClient& client, const std::string& uri, int waitMs) {
  for (int waited = 0; waited < waitMs; waited += 10) {
    if (client.Connect(uri)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

void RunWebSocketRoundTripBench(const Settings& settings, BenchMachine& machine, Report& report) {
  const int rounds = settings.quick ? 2 : 5;
  const int perRound = settings.quick ? 100 : 1000;
  const std::string problem = "status round trip over WebSocket: ";

  child_process::ChildProcess hub;
  if (!hub.Start((settings.binDir / "atmhub").string(), {})) {
    report.problems.push_back(problem + "cannot start atmhub");
    return;
  }
  const std::string publisher = WaitForHub(hub, 10000);
  WebSocketClient service;
  if (publisher.empty() || !service.Connect(publisher + kCardReaderService + "/")) {
    report.problems.push_back(problem + "cannot reach the card reader service through atmhub: " + service.error() +
                              hub.Errors());
    return;
  }
  // The echo answers with the very acknowledge and completion the hub passes
  // on, so both sides move the same bytes.
  std::string ack, completion;
  if (!service.Send(CommandLine("Common.Status", 1)) || service.Read(ack, 10000) != ReadResult::Message ||
      service.Read(completion, 10000) != ReadResult::Message) {
    report.problems.push_back(problem + "no answer to Common.Status");
    return;
  }
  const std::filesystem::path answers = machine.root() / "ws-echo-answers.txt";
  const std::filesystem::path portFile = machine.root() / "ws-echo.port";
  std::ofstream(answers) << ack << '\n' << completion << '\n';
  child_process::ChildProcess echo;
  if (!echo.Start(settings.selfProgram.string(), {"ws-echo-server", portFile.string(), answers.string()})) {
    report.problems.push_back(problem + "cannot start the WebSocket echo server");
    return;
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(portFile) && echo.Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int port = 0;
  std::ifstream(portFile) >> port;
  WebSocketClient echoClient;
  if (port <= 0 || !ConnectWithin(echoClient, "ws://127.0.0.1:" + std::to_string(port) + "/", 5000)) {
    report.problems.push_back(problem + "cannot reach the WebSocket echo server: " + echoClient.error() +
                              echo.Errors());
    return;
  }

  const RoundTripTimes times = CompareRoundTrips(
      rounds, perRound,
      [&](std::int64_t id) { return TimeOneRoundTrip(service, CommandLine("Common.Status", id)); },
      [&](std::int64_t id) { return TimeOneRoundTrip(echoClient, CommandLine("Common.Status", id)); });
  service.Close();
  echoClient.Close();
  echo.Stop(2000);
  hub.Stop(5000);
  if (times.failed == FailedSide::Ours) {
    report.problems.push_back(problem + "the service did not complete Common.Status through atmhub");
  } else if (times.failed == FailedSide::Reference) {
    report.problems.push_back(problem + "the echo server did not answer: " + echo.Errors());
  } else {
    report.rows.push_back(RoundTripRow(
        "status_round_trip_websocket",
        "Common.Status round trip, WebSocket through atmhub (card reader, one client, sequential)", times,
        "Beast WebSocket echo on loopback TCP, same message sizes"));
  }
}

}  // namespace bench
