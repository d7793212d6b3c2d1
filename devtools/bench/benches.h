#pragma once
// The benchmarks. Each adds its rows to the report, or a line to its problems
// when it cannot run. `quick` runs each for a few seconds only.
#include <filesystem>

#include "sim_machine/bench_machine.h"
#include "bench/report.h"

namespace bench {

struct Settings {
  bool quick = false;
  std::filesystem::path binDir;       // the programs measured
  std::filesystem::path selfProgram;  // this program, for its helper modes
};

// Trace writing of both services against a stock logging library, on a root
// of their own.
void RunTraceBenches(const Settings& settings, Report& report);
// Common.Status round trip against a bare socket echo, and throughput with
// eight clients per service, on a running machine.
void RunRoundTripBench(const Settings& settings, BenchMachine& machine, Report& report);
void RunThroughputBench(const Settings& settings, Report& report);
// The same round trip through atmhub against a bare WebSocket echo on the
// same library; starts and stops its own atmhub on the machine's root.
void RunWebSocketRoundTripBench(const Settings& settings, BenchMachine& machine, Report& report);
// Card dip and key press to the application.
void RunCardDipBench(const Settings& settings, BenchMachine& machine, Report& report);
void RunKeyBench(const Settings& settings, Report& report);
// CPU share and resident memory of every program of an idle machine.
void RunIdleBench(const Settings& settings, BenchMachine& machine, Report& report);

}  // namespace bench
