// atm_soak: a long run of random customer sessions against both services of a
// fresh simulated machine at once, with a second client on each service
// watching its events. Checks that every command gets exactly one completion
// with a valid code and reports, per service, the commands, the completions
// by code, resident memory and open files at start and end, and the sizes of
// the traces and logs. Exit status 0 when nothing went wrong.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "sim_machine/bench_machine.h"
#include "command_ledger.h"
#include "os/process.h"
#include "players.h"
#include "process_stats/process_stats.h"
#include "sim_machine/xfs_session.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kHelp = R"(usage: atm_soak [--minutes N | --seconds N] [--seed N] [--root PATH]

Plays random customer sessions against the card reader service CardReader1
and the text terminal service TextTerminal1 of a fresh simulated machine at
once (dips and chip sessions with random cards, reader faults and unplugging,
terminal reads with typed keys, cancels and time-outs) while a second client
on each service watches its events. Checks that every command gets exactly
one completion with a valid code and reports, per service: commands,
completions by code, resident memory and open files at start and end, trace
and log sizes.

  --minutes N   how long to play (default 10)
  --seconds N   the same in seconds
  --seed N      seed of the random choices (default: from the clock)
  --root PATH   play on the machine of this device root, whose programs
                already run, instead of a fresh one (as `./atm fleet
                --traffic` does); its programs' memory and open files are
                not reported

The programs come from the folder of atm_soak itself. Exit status: 0 when
every command completed once with a valid code and both services still run
(with --root: every command completed once with a valid code), 1 otherwise,
2 on bad arguments.
)";

// The defaults stand for a program this process did not start: -1 cannot be mistaken for a real
// count of open files.
struct ServiceFigures {
  std::uint64_t residentBytes = 0;
  int openFiles = -1;
};

// Counts what a client that sends nothing sees of a service.
class EventWatcher {
 public:
  explicit EventWatcher(const char* service) : service_(service) {}
  // The thread captures `this`, so the watcher must stay where it is until Stop has joined the
  // thread. The session lives inside the thread, which keeps it to one thread as it requires.
  void Start() {
    thread_ = std::thread([this] {
      bench::XfsSession session;
      if (!session.Connect(service_, 10000)) return;
      // Next gives up after 200 ms, which bounds how long a connected watcher takes to notice
      // stop_. An empty result may be mere silence, so only a closed connection ends the loop
      // early.
      while (!stop_) {
        if (auto message = session.Next(200)) ++messages_[message->Type() + " " + message->Name()];
        else if (session.raw().closed()) return;
      }
    });
  }
  // The join is what lets messages_ do without a lock: the thread writes it until then, and others
  // may read it only afterwards. During the connection attempt stop_ is not looked at, so the join
  // can take up to about 10 seconds.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::map<std::string, std::uint64_t>& messages() const { return messages_; }

 private:
  std::string service_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::map<std::string, std::uint64_t> messages_;
};

// Rounds up, so that a file with any content never shows as empty: 1 byte gives 1 KiB, 1025 bytes
// give 2 KiB, and 0 stays 0.
std::string Kibibytes(std::uint64_t bytes) {
  return std::to_string((bytes + 1023) / 1024) + " KiB";
}

std::string Mebibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// The map sorts by name, so reports of two runs list their counts in the same order, for example
// "canceled 2, success 7".
std::string Join(const std::map<std::string, std::uint64_t>& counts) {
  std::string text;
  for (const auto& [name, count] : counts) text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
  return text.empty() ? "none" : text;
}

// Gives null on an attached machine, whose programs were not started here. The pointer leads into
// the machine's own list and holds only while that list does not change.
const bench::RunningProgram* ProgramOf(const bench::BenchMachine& machine, const std::string& program) {
  for (const auto& p : machine.programs()) {
    if (p.program == program) return &p;
  }
  return nullptr;
}

ServiceFigures FiguresOf(const bench::RunningProgram* program) {
  if (program == nullptr) return {};
  return {process_stats::ResidentBytes(program->process->pid()), process_stats::OpenFileCount(program->process->pid())};
}

// Sizes of the files of a root folder, as "name size" lines.
void ReportFiles(const std::filesystem::path& folder, const std::string& label) {
  // With the error code overload a folder that does not exist gives an empty loop instead of an
  // exception, so nothing is printed for it.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    std::printf("  %-10s %-16s %s\n", label.c_str(), entry.path().filename().c_str(),
                Kibibytes(entry.file_size()).c_str());
  }
}

}  // namespace

// Reads the arguments, gets a machine, runs one player and one watcher per service, and judges the
// ledgers after all threads are joined. The machine is a local variable, so the programs and the
// root last until main returns and can still be examined in the report.
int main(int argc, char** argv) {
  long seconds = 600;
  std::string attachRoot;
  // Cut to 32 bits and printed at the start, so the same random choices can be asked for again
  // with --seed; the timing of the services still varies.
  std::uint32_t seed = static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    // Without a value after it, --root falls through to the unknown argument message below, as do
    // the numeric options.
    if (arg == "--root" && i + 1 < argc) {
      attachRoot = argv[++i];
      if (!std::filesystem::is_directory(attachRoot + "/xfs")) {
        std::fprintf(stderr, "atm_soak: --root: %s holds no running machine (no xfs/ folder)\n", attachRoot.c_str());
        return 2;
      }
      continue;
    }
    if ((arg == "--minutes" || arg == "--seconds" || arg == "--seed") && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      // Trailing text such as "10x" leaves `end` before the terminator, and an empty argument
      // parses as 0, so both are refused.
      if (*end != '\0' || value <= 0) {
        std::fprintf(stderr, "atm_soak: %s needs a positive whole number, not '%s'\n", arg.c_str(), argv[i]);
        return 2;
      }
      // The last of --minutes and --seconds wins: "--seconds 30 --minutes 2" plays for 120
      // seconds.
      if (arg == "--seed") seed = static_cast<std::uint32_t>(value);
      else seconds = arg == "--minutes" ? value * 60 : value;
      continue;
    }
    std::fprintf(stderr, "atm_soak: unknown argument '%s' (see --help)\n", arg.c_str());
    return 2;
  }

  const std::filesystem::path binDir = std::filesystem::path(os::CurrentProgramPath()).parent_path();
  bench::BenchMachine machine(binDir);
  std::string error;
  if (!attachRoot.empty()) {
    machine.Attach(attachRoot);
  } else if (!machine.Create(error) || !machine.StartPrograms(error)) {
    std::fprintf(stderr, "atm_soak: %s\n", error.c_str());
    return 1;
  }
  // The index into this table also selects the figures, watcher, ledger and run of a service: 0 is
  // the card reader, 1 the text terminal. The program names must equal those the machine recorded,
  // or ProgramOf finds nothing.
  const struct {
    const char* service;
    const char* program;
  } services[] = {{bench::kCardReaderService, "VELDRIXCE"}, {bench::kTextTerminalService, "QL_DOD4OR"}};
  std::printf("soak: %ld s on %s, seed %u\n", seconds, machine.root().c_str(), seed);
  // Output to a pipe or file is buffered, and without the flush this line and its seed could stay
  // unseen for the whole run.
  std::fflush(stdout);

  // Taken before the watchers and players connect, so the figures at the end can be compared with
  // an idle service.
  ServiceFigures atStart[2];
  for (int i = 0; i < 2; ++i) atStart[i] = FiguresOf(ProgramOf(machine, services[i].program));
  // An atomic and a thread make the watcher impossible to copy; the elements are built in place
  // from these temporaries.
  EventWatcher watchers[2] = {EventWatcher(services[0].service), EventWatcher(services[1].service)};
  for (auto& w : watchers) w.Start();

  const auto started = Clock::now();
  const auto deadline = started + std::chrono::seconds(seconds);
  soak::CommandLedger ledgers[2];
  // Each run has its own ledger, as request ids are unique only within one ledger. The seeds
  // differ by one so that the two players do not draw the same sequence.
  soak::PlayerRun runs[2] = {{machine, ledgers[0], deadline, seed, {}, 0}, {machine, ledgers[1], deadline, seed + 1, {}, 0}};
  std::thread card([&] { soak::PlayCardReader(runs[0]); });
  std::thread terminal([&] { soak::PlayTextTerminal(runs[1]); });
  card.join();
  terminal.join();
  // Stopped only after both players are done, so the watchers also see the last events, and before
  // their counts are read below.
  for (auto& w : watchers) w.Stop();
  const double played = std::chrono::duration<double>(Clock::now() - started).count();

  bool failed = false;
  for (int i = 0; i < 2; ++i) {
    const auto* program = ProgramOf(machine, services[i].program);
    // Asked while the machine still exists, since its destructor stops the programs.
    const bool running = program != nullptr && program->process->Running();
    const ServiceFigures atEnd = FiguresOf(program);
    auto& ledger = ledgers[i];
    std::printf("\n%s (%s), %llu scenes in %.0f s:\n", services[i].service, services[i].program,
                static_cast<unsigned long long>(runs[i].scenes), played);
    std::printf("  commands:        %llu (%s)\n", static_cast<unsigned long long>(ledger.commands()),
                Join(ledger.commandsByName()).c_str());
    std::printf("  completions:     %s\n", Join(ledger.completionsByCode()).c_str());
    if (program != nullptr) {
      std::printf("  resident memory: %s at start, %s at end\n", Mebibytes(atStart[i].residentBytes).c_str(),
                  Mebibytes(atEnd.residentBytes).c_str());
      std::printf("  open files:      %d at start, %d at end\n", atStart[i].openFiles, atEnd.openFiles);
    }
    std::printf("  watching client: %s\n", Join(watchers[i].messages()).c_str());
    // On an attached machine `program` is null and `running` therefore false, which says nothing
    // about the service; only a machine started here can fail this check.
    if (!running && attachRoot.empty()) {
      std::printf("  FAULT: the service no longer runs\n");
      failed = true;
    }
    // The players have ended, so a command that is still open counts as never completed. Problems
    // fail the run, whereas the notes printed after them do not.
    for (const auto& problem : ledger.Problems()) {
      std::printf("  FAULT: %s\n", problem.c_str());
      failed = true;
    }
    for (const auto& note : runs[i].notes) std::printf("  note: %s\n", note.c_str());
  }
  std::printf("\ntraces and logs:\n");
  ReportFiles(machine.root() / "ATM" / "Trace", "ATM/Trace");
  ReportFiles(machine.root() / "nvram", "nvram");
  for (const auto& program : machine.programs()) {
    // Only the tail is printed, as the end of the output tells most about a crash: of 10000 bytes,
    // those from offset 5904 on.
    const std::string errors = program.process->Errors();
    std::printf("  %-10s %-16s %zu bytes out, %zu bytes err\n", "output", program.program.c_str(),
                program.process->Output().size(), errors.size());
    // A checker's report or a crash shows here before the root is removed.
    if (!errors.empty()) std::printf("%s\n", errors.substr(errors.size() > 4096 ? errors.size() - 4096 : 0).c_str());
  }
  std::printf("\nsoak: %s\n", failed ? "FAILED" : "every command completed once with a valid code");
  return failed ? 1 : 0;
}
