// Trace writing: the card reader service's trace writer and the text terminal
// service's trace wrapper with the trace logger, each against a stock logging
// library's file sink that writes the same text and flushes every line.
#include <cstdio>
#include <map>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "VELDRIX/tool/CTool.h"
#include "text_terminal/tool/CTtuTool.h"
#include "benches.h"
#include "VELDRIX/tool/service_statics.h"

namespace bench {
namespace {

constexpr const char* kStatusLabel = "CVELDRIXDev::DeviceStatusThread()";
constexpr const char* kReadLabel = "CQLSimulator4TTUDev::Read()";

// Collects the lines per second of every repetition, by benchmark name.
class RateCollector : public benchmark::BenchmarkReporter {
 public:
  // Returning true lets the run go on; false would make the library skip the benchmarks.
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions on, the library also reports aggregates such as mean and standard
      // deviation. Letting them in would add figures that are not measurements to the samples.
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.real_accumulated_time <= 0) continue;
      // The accumulated time is the total in seconds over all iterations, so 50000 lines in 0.5 s
      // give 100000 lines/s. The function name leaves out suffixes such as the real-time marker,
      // so the keys equal the names registered below.
      rates[run.run_name.function_name].push_back(static_cast<double>(run.iterations) / run.real_accumulated_time);
    }
  }
  std::map<std::string, std::vector<double>> rates;
};

// The logger is registered globally under its name, and creating a second one of that name throws,
// so the names must be dropped before another run. The file is truncated at opening, and flushing
// from the lowest level up means every line is flushed.
std::shared_ptr<spdlog::logger> FlushingLogger(const std::string& name, const std::filesystem::path& file,
                                               const std::string& pattern) {
  auto logger = spdlog::basic_logger_mt(name, file.string(), true);
  logger->set_pattern(pattern);
  logger->flush_on(spdlog::level::trace);
  return logger;
}

// Looking up a name that never ran creates an empty entry, which the count check then reports as a
// problem instead of dividing by it.
void AddRow(Report& report, RateCollector& collector, const std::string& id, const std::string& what,
            const std::string& ours, const std::string& reference) {
  Row row;
  row.id = id;
  row.what = what;
  row.ours = MakeFigure(collector.rates[ours], "lines/s");
  row.reference = MakeFigure(collector.rates[reference], "lines/s");
  row.referenceLabel = "spdlog basic file sink, flush per line";
  if (row.ours.summary.count == 0 || row.reference->summary.count == 0) {
    report.problems.push_back(what + ": no result");
    return;
  }
  // These are rates, so higher is better, the reverse of the round trip rows: 120000 against
  // 100000 lines/s gives 1.2 and meets the goal.
  row.ratio = row.ours.Value() / row.reference->Value();
  row.goal = "≥ 1.0 × spdlog's lines/s";
  row.met = *row.ratio >= 1.0;
  report.rows.push_back(std::move(row));
}

}  // namespace

// The bench root must exist before the service statics are set up. The machine is declared first,
// so it is destroyed last and removes its root only after the loggers are gone.
void RunTraceBenches(const Settings& settings, Report& report) {
  BenchMachine machine(settings.binDir);
  std::string error;
  if (!machine.Create(error)) {
    report.problems.push_back("trace writing: " + error);
    return;
  }
  const std::filesystem::path traceFolder = machine.root() / "ATM" / "Trace";
  std::filesystem::create_directories(traceFolder);

  // The card reader service's own start-up: board binding, then the trace
  // object on the delivered LogFilePath.
  InitialiseServiceStatics();
  if (g_pTool == nullptr || !g_pTool->WouldTrace(0)) {
    report.problems.push_back("trace writing: the card reader's trace file did not open");
    return;
  }
  CTtuTool ttuTool;

  // The fixed label sits in the pattern, so each call formats just the changing message. The
  // trailing carriage return comes before the newline spdlog adds, so lines end in CR LF.
  auto cardReference = FlushingLogger("card_reader_reference", traceFolder / "reference_card_reader.log",
                                      std::string("[%H:%M:%S:%e](0)[1]  IDC  SP  Normal  ") + kStatusLabel + "  %v\r");
  auto ttuReference = FlushingLogger("text_terminal_reference", traceFolder / "reference_text_terminal.log",
                                     std::string("%Y-%m-%d %H:%M:%S.%e [TTU][SP][Normal] ") + kReadLabel + " : %v");

  benchmark::RegisterBenchmark("card_reader_trace", [](benchmark::State& state) {
    int previous = 0;
    // The mask cycles the value through 0 to 3, so the text changes from line to line at a
    // constant length. Real time makes waits on file writes count towards the minimum run time,
    // which CPU time would miss.
    for (auto _ : state) g_pTool->WriteTrace(0, "Normal", kStatusLabel, L"[%d -> KD_DEV_RET_OK]", previous++ & 3);
  })->UseRealTime();
  benchmark::RegisterBenchmark("card_reader_reference", [&](benchmark::State& state) {
    int previous = 0;
    for (auto _ : state) cardReference->info("[{} -> KD_DEV_RET_OK]", previous++ & 3);
  })->UseRealTime();
  benchmark::RegisterBenchmark("text_terminal_trace", [&](benchmark::State& state) {
    unsigned key = 0;
    char message[64];
    for (auto _ : state) {
      // The codes run from 0x30 to 0x37, giving 18 characters at most, well within the buffer.
      // Formatting stays inside the timed loop because the reference formats its message there
      // too.
      std::snprintf(message, sizeof message, "Key Pressed [0x%02X]", 0x30 + (key++ & 7));
      ttuTool.Trace(0, "TTU", "SP", "Normal", kReadLabel, message);
    }
  })->UseRealTime();
  benchmark::RegisterBenchmark("text_terminal_reference", [&](benchmark::State& state) {
    unsigned key = 0;
    for (auto _ : state) ttuReference->info("Key Pressed [0x{:02X}]", 0x30 + (key++ & 7));
  })->UseRealTime();

  // Repetitions of the four run in a random order, so a change of load on the
  // machine hits both sides alike.
  std::string repetitions = std::string("--benchmark_repetitions=") + (settings.quick ? "3" : "10");
  // A full run takes at least about 4 × 10 × 0.5 = 20 s, a quick one 4 × 3 × 0.05 = 0.6 s.
  std::string minTime = std::string("--benchmark_min_time=") + (settings.quick ? "0.05" : "0.5");
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string program = "atm_bench";
  char* argv[] = {program.data(), repetitions.data(), minTime.data(), interleave.data(), nullptr};
  int argc = 4;
  benchmark::Initialize(&argc, argv);
  RateCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  // The registered lambdas refer to locals of this function, so they must not stay registered
  // after it returns.
  benchmark::ClearRegisteredBenchmarks();
  spdlog::drop_all();
  delete g_pTool;
  g_pTool = nullptr;

  AddRow(report, collector, "trace_card_reader", "Trace writing, card reader service (level-0 lines, flush per line)",
         "card_reader_trace", "card_reader_reference");
  AddRow(report, collector, "trace_text_terminal",
         "Trace writing, text terminal service (trace wrapper + trace logger)", "text_terminal_trace",
         "text_terminal_reference");
}

}  // namespace bench
