// The cost of an idle machine: CPU share of one core and resident memory of
// every program, with both devices online and no client connected.
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "benches.h"
#include "process_stats/process_stats.h"
#include "sim_machine/xfs_session.h"

namespace bench {
namespace {

// CPU time of all threads of a process in nanoseconds, from the scheduler's
// per-thread accounting (finer than the clock ticks of /proc/PID/stat).
std::uint64_t CpuNanoseconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = opendir(tasks.c_str());
  if (folder == nullptr) return 0;
  std::uint64_t total = 0;
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
    std::uint64_t onCpu = 0;
    if (in >> onCpu) total += onCpu;
  }
  closedir(folder);
  return total;
}

// User and system time in clock ticks, threads that ended included.
std::uint64_t CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  std::uint64_t utime = 0, stime = 0;
  // Fields after the name start with the state (field 3); utime is 14, stime 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) stime = std::stoull(field);
  }
  return utime + stime;
}

struct Goal {
  double cpuPercent;
  std::string text;
};

Goal CpuGoalOf(const std::string& program) {
  if (program == "VELDRIXCE") return {0.3, "≤ 0.3 % of a core"};
  return {0.1, "≤ 0.1 % of a core"};
}

}  // namespace

void RunIdleBench(const Settings& settings, BenchMachine& machine, Report& report) {
  const int slices = settings.quick ? 3 : 12;
  const auto sliceLength = std::chrono::milliseconds(settings.quick ? 1000 : 5000);
  constexpr double kMemoryGoalMiB = 8.0;

  // Let the start-up and the last client's traces settle first.
  std::this_thread::sleep_for(std::chrono::seconds(settings.quick ? 1 : 5));
  const auto& programs = machine.programs();
  std::vector<std::vector<double>> shares(programs.size()), resident(programs.size());
  std::vector<std::uint64_t> ticksAtStart;
  for (const auto& program : programs) ticksAtStart.push_back(CpuTicks(program.process->pid()));
  const auto windowStart = Clock::now();
  for (int slice = 0; slice < slices; ++slice) {
    std::vector<std::uint64_t> before;
    for (const auto& program : programs) before.push_back(CpuNanoseconds(program.process->pid()));
    const auto start = Clock::now();
    std::this_thread::sleep_for(sliceLength);
    const double wallNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const pid_t pid = programs[i].process->pid();
      shares[i].push_back(100.0 * static_cast<double>(CpuNanoseconds(pid) - before[i]) / wallNs);
      resident[i].push_back(static_cast<double>(process_stats::ResidentBytes(pid)) / (1024.0 * 1024.0));
    }
  }
  const double windowSeconds = std::chrono::duration<double>(Clock::now() - windowStart).count();
  const double tickSeconds = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));

  for (std::size_t i = 0; i < programs.size(); ++i) {
    const auto& program = programs[i];
    if (!program.process->Running()) {
      report.problems.push_back("idle cost: " + program.label + " ended during the measurement");
      continue;
    }
    const Goal goal = CpuGoalOf(program.program);
    Row cpu;
    cpu.id = "idle_cpu_" + program.program;
    cpu.what = "Idle CPU, " + program.label + " (" + program.program + ")";
    cpu.ours = MakeFigure(shares[i], "%");
    cpu.goal = goal.text;
    cpu.met = cpu.ours.Value() <= goal.cpuPercent;
    // The whole window from the kernel's tick counts, as a cross-check of the
    // per-slice figures (which miss threads that ended meanwhile).
    const double tickShare = 100.0 * static_cast<double>(CpuTicks(program.process->pid()) - ticksAtStart[i]) *
                             tickSeconds / windowSeconds;
    char whole[96];
    std::snprintf(whole, sizeof whole, "whole %.0f s window: %.3f %%", windowSeconds, tickShare);
    cpu.note = whole;
    report.rows.push_back(std::move(cpu));

    Row memory;
    memory.id = "idle_rss_" + program.program;
    memory.what = "Resident memory, " + program.label;
    memory.ours = MakeFigure(resident[i], "MiB", Headline::Max);
    memory.goal = "≤ 8 MiB";
    memory.met = memory.ours.Value() <= kMemoryGoalMiB;
    report.rows.push_back(std::move(memory));
  }
}

}  // namespace bench
