/*
 * Spawns child processes under a name and keeps their pids in one map, which Start and StopAll
 * touch only under the mutex. A child that ends by itself is reaped by the next Start under its
 * name or by StopAll, not by a waiting thread. Until it is reaped the system does not reuse its
 * pid, so a signal sent to it reaches no other process.
 */
#include "panel/page_programs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace atmhub::panel {
namespace {

constexpr auto kStopWait = std::chrono::seconds(2);
constexpr auto kStopPoll = std::chrono::milliseconds(20);

// True when `pid` has ended (and is reaped now).
bool Ended(pid_t pid) {
  int status = 0;
  const pid_t done = waitpid(pid, &status, WNOHANG);
  // ECHILD means no such child is left to wait for; it counts as ended, or its name would stay
  // taken.
  return done == pid || (done < 0 && errno == ECHILD);
}

}  // namespace

bool PagePrograms::Running(const std::string& name) {
  const auto it = running_.find(name);
  if (it == running_.end()) return false;
  if (!Ended(it->second)) return true;
  running_.erase(it);
  return false;
}

std::string PagePrograms::Start(const std::string& name, const std::string& path,
                                const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  if (Running(name)) return name + " is running already; finish it before starting another";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // No socket or file of the hub goes with it.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // A child inherits the calling thread's signal mask; with SIGTERM blocked there, it would not
  // react to the one StopAll sends.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return "cannot start " + path + ": " + std::strerror(error);
  running_[name] = pid;
  return "";
}

void PagePrograms::StopAll() {
  std::lock_guard lock(mutex_);
  for (const auto& [name, pid] : running_) kill(pid, SIGTERM);
  // One deadline for all children together, so several slow ones do not add up their waits.
  const auto deadline = std::chrono::steady_clock::now() + kStopWait;
  for (;;) {
    for (auto it = running_.begin(); it != running_.end();) {
      it = Ended(it->second) ? running_.erase(it) : std::next(it);
    }
    if (running_.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kStopPoll);
  }
  for (const auto& [name, pid] : running_) {
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait without WNOHANG only collects the ended child.
    waitpid(pid, nullptr, 0);
  }
  running_.clear();
}

}  // namespace atmhub::panel
