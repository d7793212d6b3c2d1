// atm_bench: runs every benchmark on the programs of its own build folder and
// prints one table; writes results.md and results.json.
#include <algorithm>
#include <iostream>
#include <iterator>
#include <set>
#include <string>

#include "benches.h"
#include "echo_server.h"
#include "ws_echo_server.h"
#include "os/process.h"
#include "version/version.h"

namespace {

using namespace bench;

const char* const kHelp = R"(usage: atm_bench [--quick] [--only BENCHES] [--out FOLDER]

Measures the services of this build side by side with what a user would pick
instead, all in one run, and prints one table: what was measured, our figure,
the reference figure, the ratio and the goal. Each figure is a median (p95 for
latencies, the maximum for memory) with its range over repeated runs.

  --quick        run each benchmark for a few seconds only (a smoke run)
  --only BENCHES run only these benchmarks, comma-separated, of: trace,
                 idle, round-trip, ws-round-trip, card-dip, key, throughput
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

// The trace benchmarks run on a root of their own.
constexpr const char* kTraceBench = "trace";

// The benchmarks that run on one machine, in this order: idle first,
// before any client has used the services.
struct MachineBench {
  const char* name;
  const char* what;
  // A plain function pointer, so table entries can be functions or lambdas without captures. The
  // two lambdas below drop the machine argument, but their benchmarks still connect to services
  // that have to be running.
  void (*run)(const Settings& settings, BenchMachine& machine, Report& report);
};
const MachineBench kMachineBenches[] = {
    {"idle", "idle cost", RunIdleBench},
    {"round-trip", "status round trip", RunRoundTripBench},
    {"ws-round-trip", "status round trip over WebSocket", RunWebSocketRoundTripBench},
    {"card-dip", "card dip", RunCardDipBench},
    {"key", "key press", [](const Settings& s, BenchMachine&, Report& r) { RunKeyBench(s, r); }},
    {"throughput", "throughput", [](const Settings& s, BenchMachine&, Report& r) { RunThroughputBench(s, r); }},
};

// Looks in the same table that main runs from, so a new entry there is accepted by --only at once;
// the help text lists the names separately.
bool IsBenchName(const std::string& name) {
  return name == kTraceBench || std::any_of(std::begin(kMachineBenches), std::end(kMachineBenches),
                                            [&name](const MachineBench& bench) { return name == bench.name; });
}

// The benchmarks named in `list` ("a,b"); false with `error` on an unknown name.
bool ParseOnly(const std::string& list, std::set<std::string>& only, std::string& error) {
  std::size_t start = 0;
  while (start <= list.size()) {
    // Without a further comma, find gives npos and min turns it into the list's end. For "a,b" the
    // names are cut at 0 to 1 and 2 to 3, then start becomes 4, past the size 3, and the loop
    // ends. An empty list or a trailing comma yields an empty name, which is refused as unknown.
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, end - start);
    if (!IsBenchName(name)) {
      error = "--only: no benchmark '" + name + "' (try --help)";
      return false;
    }
    only.insert(name);
    start = end + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace bench;
  if (atm_version::PrintVersionIfAsked(argc, argv, "atm_bench")) return 0;
  const std::string self = os::CurrentProgramPath();
  // The helper modes come before option parsing because their operands are not options. The round
  // trip benchmark starts this same program with echo-server as its child, so the word and the
  // operand order here must match that call. The count 4 is the program, the mode and two
  // operands.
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
  std::set<std::string> only;
  // An option that takes a value consumes it through ++i. When --only or --out is the last
  // argument its branch does not match, and it ends up reported as an unknown argument. Repeated
  // --only options add to one set.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      settings.quick = true;
    } else if (arg == "--only" && i + 1 < argc) {
      std::string error;
      if (!ParseOnly(argv[++i], only, error)) {
        std::cerr << "atm_bench: " << error << "\n";
        return 2;
      }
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
  // Taken before the first benchmark, so the load average shows what else kept the machine busy
  // and not the load made by the runs.
  report.machine = DescribeMachine();
  std::cerr << "atm_bench: " << report.mode << " run on " << report.machine << "\n";

  // An empty set means that --only was not given, and then everything runs.
  auto wanted = [&only](const char* name) { return only.empty() || only.count(name) != 0; };
  if (wanted(kTraceBench)) {
    std::cerr << "atm_bench: trace writing\n";
    RunTraceBenches(settings, report);
  }
  const bool needsMachine = std::any_of(std::begin(kMachineBenches), std::end(kMachineBenches),
                                        [&](const MachineBench& bench) { return wanted(bench.name); });
  // Simulators and services are started just once, and not at all for a run of trace alone. The
  // benchmarks share this machine, so each finds it as the previous ones left it.
  if (needsMachine) {
    BenchMachine machine(settings.binDir);
    std::string error;
    std::cerr << "atm_bench: starting the simulators and services\n";
    // StartPrograms is tried only after Create succeeded. A failure of either becomes a problem in
    // the report, so trace rows already measured are still printed and written, and the exit
    // status becomes 1.
    if (!machine.Create(error) || !machine.StartPrograms(error)) {
      report.problems.push_back("machine: " + error);
    } else {
      // The table sets the order, not the order of names given to --only.
      for (const MachineBench& bench : kMachineBenches) {
        if (!wanted(bench.name)) continue;
        std::cerr << "atm_bench: " << bench.what << "\n";
        bench.run(settings, machine, report);
      }
    }
  }

  // The table goes to standard output and progress to standard error, so the output can be
  // redirected cleanly. Printing before writing keeps the figures visible even when the folder
  // cannot be written.
  std::cout << "\n" << MarkdownTable(report);
  std::string error;
  if (!WriteReport(report, out, error)) {
    std::cerr << "atm_bench: " << error << "\n";
    return 1;
  }
  std::cout << "\nWritten: " << (out / "results.md").string() << ", " << (out / "results.json").string() << "\n";
  bool lost = false;
  // Comparing the optional with false holds only for a goal judged as missed, not for one left
  // unjudged. The id has to stay equal to the one RunThroughputBench sets, or lost commands no
  // longer change the exit status.
  for (const Row& row : report.rows) lost |= row.id == "throughput_8_clients" && row.met == false;
  return report.problems.empty() && !lost ? 0 : 1;
}
