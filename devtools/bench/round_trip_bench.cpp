// Common.Status round trip on the card reader service against a bare echo of
// the same messages, and throughput of both services under load.
#include <atomic>
#include <fstream>
#include <thread>

#include "benches.h"
#include "child_process/child_process.h"
#include "round_trip_compare.h"
#include "sim_machine/xfs_session.h"

namespace bench {
namespace {

// Sends `line` and reads lines until one that holds a completion; the time
// taken in microseconds, or a negative value when the answer did not come.
double TimeOneRoundTrip(xfs_host::Client& client, const std::string& line) {
  // The clock starts before the send and stops once the completion line is read, so the
  // acknowledge is part of the time. The 10000 limit applies to each line read, not to the whole
  // round trip.
  const auto start = Clock::now();
  if (!client.Send(line)) return -1;
  std::string answer;
  do {
    if (!client.ReadLine(answer, 10000)) return -1;
  } while (answer.find("\"completion\"") == std::string::npos);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

// Captures one real answer from the service, has a child process replay it, and then times both
// sides with the same function and the same command line. What differs between the two figures is
// then the work behind the socket.
void RunRoundTripBench(const Settings& settings, BenchMachine& machine, Report& report) {
  const int rounds = settings.quick ? 2 : 5;
  const int perRound = settings.quick ? 100 : 1000;

  XfsSession service;
  if (!service.Connect(kCardReaderService, 5000)) {
    report.problems.push_back("status round trip: cannot connect to the card reader service");
    return;
  }
  // The echo answers with the very acknowledge and completion the service
  // sends, so both sides move the same bytes.
  std::string ack, completion;
  // Relies on the acknowledge being the first line and the completion the second. The captured
  // pair carries the id of this one command, and the echo repeats it for each later id; that works
  // because TimeOneRoundTrip looks for the completion text and does not compare ids.
  if (!service.raw().Send(CommandLine("Common.Status", 1)) || !service.raw().ReadLine(ack, 10000) ||
      !service.raw().ReadLine(completion, 10000)) {
    report.problems.push_back("status round trip: no answer to Common.Status");
    return;
  }
  const std::filesystem::path answers = machine.root() / "echo-answers.txt";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // child is started and reads it.
  std::ofstream(answers) << ack << '\n' << completion << '\n';
  const std::filesystem::path socket = machine.root() / "echo.sock";
  child_process::ChildProcess echo;
  xfs_host::Client echoClient;
  if (!echo.Start(settings.selfProgram.string(), {"echo-server", socket.string(), answers.string()})) {
    report.problems.push_back("status round trip: cannot start the echo server");
    return;
  }
  // The child needs a moment before it listens. Up to 200 tries with 10 ms between them give it
  // about two seconds.
  for (int i = 0; i < 200 && !echoClient.Connect(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const RoundTripTimes times = CompareRoundTrips(
      rounds, perRound,
      [&](std::int64_t id) { return TimeOneRoundTrip(service.raw(), CommandLine("Common.Status", id)); },
      [&](std::int64_t id) { return TimeOneRoundTrip(echoClient, CommandLine("Common.Status", id)); });
  // The echo is stopped before the outcome is looked at, so it ends on success and failure alike.
  echoClient.Close();
  echo.Stop(2000);
  if (times.failed == FailedSide::Ours) {
    report.problems.push_back("status round trip: the service did not complete Common.Status");
  } else if (times.failed == FailedSide::Reference) {
    report.problems.push_back("status round trip: the echo server did not answer: " + echo.Errors());
  } else {
    report.rows.push_back(RoundTripRow("status_round_trip_local",
                                       "Common.Status round trip, local endpoint (card reader, one client, sequential)",
                                       times, "C++ echo on a Unix socket, same message sizes"));
  }
}

void RunThroughputBench(const Settings& settings, Report& report) {
  constexpr int kClientsPerService = 8;
  const int rounds = settings.quick ? 1 : 3;
  const auto roundLength = std::chrono::milliseconds(settings.quick ? 2000 : 10000);

  std::vector<double> rates;
  long long completedByService[2] = {0, 0};
  long long lost = 0;
  std::string firstLoss;
  double seconds = 0;
  for (int round = 0; round < rounds; ++round) {
    // One counter per service, raised by eight client threads at once, hence atomic. They are
    // fresh in each round and added to the totals after the join.
    std::atomic<long long> completed[2] = {0, 0};
    std::atomic<long long> lostThisRound{0};
    std::mutex lossLock;
    std::vector<std::thread> clients;
    const auto start = Clock::now();
    // The deadline is checked only before a command is sent. One already under way is awaited and
    // counted, and the rate divides by the time up to the last join: a 10 s round whose last
    // answer comes at 10.02 s is divided by 10.02. Connecting counts as well.
    const auto end = start + roundLength;
    for (int s = 0; s < 2; ++s) {
      const char* service = s == 0 ? kCardReaderService : kTextTerminalService;
      for (int c = 0; c < kClientsPerService; ++c) {
        // s and service are copied because they change or go out of scope while the thread runs.
        // What is captured by reference outlives the threads, as they are joined within the round.
        clients.emplace_back([&, s, service] {
          XfsSession session;
          if (!session.Connect(service, 5000)) {
            ++lostThisRound;
            return;
          }
          for (std::int64_t id = 1; Clock::now() < end; ++id) {
            // Odd ids ask for the status and even ids for the capabilities, so each client
            // alternates, starting with the status.
            const char* name = id % 2 == 1 ? "Common.Status" : "Common.Capabilities";
            std::optional<Message> done;
            // A failed send leaves done empty, so it is counted as a loss just like a missing
            // completion.
            if (session.Send(name, id)) done = session.UntilCompletion(id, 10000);
            if (done && done->CompletionCode() == "success") {
              ++completed[s];
              continue;
            }
            ++lostThisRound;
            // Guards firstLoss, a plain string that several clients may want to set. It is kept
            // across rounds, so the note shows the first loss recorded in the whole run.
            std::lock_guard<std::mutex> lock(lossLock);
            if (firstLoss.empty()) {
              firstLoss = std::string(service) + " " + name + ": " + (done ? done->json.dump() : "no completion");
            }
            // A client gives up after its first loss. It therefore adds at most one to the count,
            // and a round with 16 clients loses at most 16.
            return;
          }
        });
      }
    }
    for (auto& client : clients) client.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    seconds += elapsed;
    // One sample per round, both services together. The note further down instead divides each
    // service's total by the summed time: 60000 commands in three rounds of 10 s give 2000/s.
    rates.push_back(static_cast<double>(completed[0] + completed[1]) / elapsed);
    completedByService[0] += completed[0];
    completedByService[1] += completed[1];
    lost += lostThisRound;
  }

  Row row;
  row.id = "throughput_8_clients";
  row.what = "Throughput, 8 clients per service on both services (Common.Status and Common.Capabilities)";
  row.ours = MakeFigure(rates, "commands/s");
  row.goal = "report; no command lost";
  // Judges only losses, not speed; main turns a false here into exit status 1.
  row.met = lost == 0;
  char split[160];
  std::snprintf(split, sizeof split, "card reader %.0f/s, text terminal %.0f/s; %lld lost",
                static_cast<double>(completedByService[0]) / seconds,
                static_cast<double>(completedByService[1]) / seconds, lost);
  row.note = split;
  if (!firstLoss.empty()) row.note += "; first: " + firstLoss;
  report.rows.push_back(std::move(row));
}

}  // namespace bench
