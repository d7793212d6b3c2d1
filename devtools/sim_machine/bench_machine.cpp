/*
 * Sets up a device root, runs the simulators and services on it and takes them down again. Create
 * makes a temporary root, while Attach adopts an existing one; either must come before
 * StartPrograms, because the programs find the root through the inherited ATM_ROOT variable.
 * Started programs are kept in start order, which StopPrograms reverses.
 */
#include "sim_machine/bench_machine.h"

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "terminal/control_client.h"
#include "os/winmsg.h"
#include "sim_machine/xfs_session.h"

namespace bench {
namespace {

// Polls `ready` every 50 ms for up to `seconds`.
bool WaitUntil(int seconds, const std::function<bool()>& ready) {
  // The condition is tested before the clock, so it runs at least once, and a slow test can
  // overrun the limit.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool TerminalStateHas(const std::string& text) {
  std::string answer;
  return vexbox::AskTerminal("state", answer) && answer.find(text) != std::string::npos;
}

}  // namespace

BenchMachine::BenchMachine(std::filesystem::path binDir) : binDir_(std::move(binDir)) {}

// Programs are stopped before the root is removed, so none is still writing there. An attached
// root is left in place, and so is ATM_ROOT.
BenchMachine::~BenchMachine() {
  StopPrograms();
  if (!root_.empty() && ownRoot_) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    unsetenv("ATM_ROOT");
  }
}

bool BenchMachine::Create(std::string& error) {
  std::string pattern = (std::filesystem::temp_directory_path() / "atm-bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error = "cannot create a device root under " + std::filesystem::temp_directory_path().string();
    return false;
  }
  root_ = pattern;
  // Must be set before atmctl runs, since the child inherits it and initialises that root.
  setenv("ATM_ROOT", root_.c_str(), 1);
  return Atmctl({"root", "init"}, error);
}

void BenchMachine::Attach(std::filesystem::path root) {
  root_ = std::move(root);
  ownRoot_ = false;
  setenv("ATM_ROOT", root_.c_str(), 1);
}

bool BenchMachine::Atmctl(const std::vector<std::string>& args, std::string& error) const {
  const auto result = child_process::RunProgram((binDir_ / "atmctl").string(), args, {}, 30000);
  if (result.exitCode == 0) return true;
  error = "atmctl";
  for (const auto& arg : args) error += " " + arg;
  error += " failed: " + result.err + result.out;
  return false;
}

bool BenchMachine::Start(const std::string& label, const std::string& program, const std::vector<std::string>& args,
                         std::string& error) {
  // On failure this local is destroyed without entering the list, so the list holds only programs
  // that were started.
  RunningProgram running{label, program, std::make_unique<child_process::ChildProcess>()};
  if (!running.process->Start((binDir_ / program).string(), args)) {
    error = "cannot start " + program;
    return false;
  }
  programs_.push_back(std::move(running));
  return true;
}

// Each simulator must answer before the services that use it start. On failure the programs
// already started stay in the list, for StopPrograms or the destructor to end.
bool BenchMachine::StartPrograms(std::string& error) {
  if (!Start("terminal simulator", "vexbox", {"--headless"}, error)) return false;
  // Any connection state will do here, as this only shows that the simulator answers; the check
  // for a connected state comes last, once the service is up.
  if (!WaitUntil(10, [] { return TerminalStateHas("connection="); })) {
    error = "the terminal simulator did not answer on its control socket";
    return false;
  }
  if (!Start("PIN pad window", "mypinpad", {}, error)) return false;
  if (!WaitUntil(10, [] { return os::FindWindowByTitle("MyPinPad") != os::kNoWindow; })) {
    error = "the PIN pad window did not come up";
    return false;
  }
  if (!Start("card reader service", "VELDRIXCE", {std::string("SERVICE:") + kCardReaderService}, error)) return false;
  if (!Start("text terminal service", "QL_DOD4OR", {std::string("SERVICE:") + kTextTerminalService}, error)) {
    return false;
  }
  // Both services are already starting, so the second one comes up while the first is waited for.
  for (const char* service : {kCardReaderService, kTextTerminalService}) {
    if (!WaitUntil(30, [service] { return ServiceOnline(service, 2000); })) {
      error = std::string(service) + " did not report its device online";
      return false;
    }
  }
  if (!WaitUntil(10, [] { return TerminalStateHas("connection=connected"); })) {
    error = "the text terminal service did not connect to the simulator";
    return false;
  }
  return true;
}

void BenchMachine::StopPrograms() {
  // Services first, then the simulators they use.
  for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) it->process->Stop(10000);
  // Destroying the ChildProcess objects deletes their output files, so read any output before
  // this.
  programs_.clear();
}

}  // namespace bench
