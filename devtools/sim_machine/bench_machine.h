#pragma once
// A simulated machine for the benchmarks: a fresh device root under /tmp made
// with `atmctl root init`, and the programs of one build started on it (the
// terminal simulator headless, the PIN pad window, the card reader service
// CardReader1 and the text terminal service TextTerminal1).
//
// The root is exported as ATM_ROOT for this process and the children it
// starts. The destructor stops every program (services first) and removes the
// root. Used from one thread.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process/child_process.h"

namespace bench {

inline constexpr const char* kCardReaderService = "CardReader1";
inline constexpr const char* kTextTerminalService = "TextTerminal1";

struct RunningProgram {
  std::string label;  // "card reader service", "terminal simulator", ...
  std::string program;
  std::unique_ptr<child_process::ChildProcess> process;
};

class BenchMachine {
 public:
  explicit BenchMachine(std::filesystem::path binDir);
  ~BenchMachine();
  BenchMachine(const BenchMachine&) = delete;
  BenchMachine& operator=(const BenchMachine&) = delete;

  // Creates the root and initialises it. False with the reason in `error`.
  bool Create(std::string& error);
  // Uses the root of a machine whose programs already run (started by
  // someone else): nothing is started, stopped or removed.
  void Attach(std::filesystem::path root);
  // Starts the four programs and waits until both services answer with their
  // device online and the text terminal service is connected to the
  // simulator. False with the reason in `error`.
  bool StartPrograms(std::string& error);
  void StopPrograms();

  // Runs atmctl with `args` to its end; false with its output in `error`.
  bool Atmctl(const std::vector<std::string>& args, std::string& error) const;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& binDir() const { return binDir_; }
  const std::vector<RunningProgram>& programs() const { return programs_; }

 private:
  bool Start(const std::string& label, const std::string& program, const std::vector<std::string>& args,
             std::string& error);

  std::filesystem::path binDir_;
  std::filesystem::path root_;
  bool ownRoot_ = true;
  std::vector<RunningProgram> programs_;
};

}  // namespace bench
