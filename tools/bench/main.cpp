// atm_bench: runs every benchmark on the programs of its own build folder and
// prints one table; writes results.md and results.json.
#include <iostream>
#include <string>

#include "benches.h"
#include "echo_server.h"
#include "ws_echo_server.h"
#include "os/process.h"
#include "version/version.h"

namespace {

const char* const kHelp = R"(usage: atm_bench [--quick] [--out FOLDER]

Measures the services of this build side by side with what a user would pick
instead, all in one run, and prints one table: what was measured, our figure,
the reference figure, the ratio and the goal. Each figure is a median (p95 for
latencies, the maximum for memory) with its range over repeated runs.

  --quick        run each benchmark for a few seconds only (a smoke run)
  --out FOLDER   where results.md and results.json go (default: ./bench)
  --help         this text
  --version      the version and the git revision of this build

Rows: trace writing of both services against spdlog's file sink with a flush
per line; Common.Status round trip against a bare socket echo, and through
atmhub against a bare WebSocket echo on the same library; card dip and
key press to the application; idle CPU share and resident memory of every
program; throughput with eight clients per service.

The exit status is 1 when a benchmark could not run or a command was lost,
2 on bad arguments; goals that are missed are shown in the table only.
)";

}  // namespace

int main(int argc, char** argv) {
  using namespace bench;
  if (atm_version::PrintVersionIfAsked(argc, argv, "atm_bench")) return 0;
  const std::string self = os::CurrentProgramPath();
  if (argc >= 2 && std::string(argv[1]) == "echo-server") {
    if (argc != 4) {
      std::cerr << "usage: atm_bench echo-server SOCKET ANSWER_FILE\n";
      return 2;
    }
    return RunEchoServer(argv[2], argv[3]);
  }
  if (argc >= 2 && std::string(argv[1]) == "ws-echo-server") {
    if (argc != 4) {
      std::cerr << "usage: atm_bench ws-echo-server PORT_FILE ANSWER_FILE\n";
      return 2;
    }
    return RunWebSocketEchoServer(argv[2], argv[3]);
  }

  Settings settings;
  settings.selfProgram = self;
  settings.binDir = std::filesystem::path(self).parent_path();
  std::filesystem::path out = "bench";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      settings.quick = true;
    } else if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    } else {
      std::cerr << "atm_bench: unknown argument '" << arg << "' (try --help)\n";
      return 2;
    }
  }

  Report report;
  report.mode = settings.quick ? "quick" : "full";
  report.machine = DescribeMachine();
  std::cerr << "atm_bench: " << report.mode << " run on " << report.machine << "\n";

  std::cerr << "atm_bench: trace writing\n";
  RunTraceBenches(settings, report);
  {
    BenchMachine machine(settings.binDir);
    std::string error;
    std::cerr << "atm_bench: starting the simulators and services\n";
    if (!machine.Create(error) || !machine.StartPrograms(error)) {
      report.problems.push_back("machine: " + error);
    } else {
      // Idle first, before any client has used the services.
      std::cerr << "atm_bench: idle cost\n";
      RunIdleBench(settings, machine, report);
      std::cerr << "atm_bench: status round trip\n";
      RunRoundTripBench(settings, machine, report);
      std::cerr << "atm_bench: status round trip over WebSocket\n";
      RunWebSocketRoundTripBench(settings, machine, report);
      std::cerr << "atm_bench: card dip\n";
      RunCardDipBench(settings, machine, report);
      std::cerr << "atm_bench: key press\n";
      RunKeyBench(settings, report);
      std::cerr << "atm_bench: throughput\n";
      RunThroughputBench(settings, report);
    }
  }

  std::cout << "\n" << MarkdownTable(report);
  std::string error;
  if (!WriteReport(report, out, error)) {
    std::cerr << "atm_bench: " << error << "\n";
    return 1;
  }
  std::cout << "\nWritten: " << (out / "results.md").string() << ", " << (out / "results.json").string() << "\n";
  bool lost = false;
  for (const Row& row : report.rows) lost |= row.id == "throughput_8_clients" && row.met == false;
  return report.problems.empty() && !lost ? 0 : 1;
}
