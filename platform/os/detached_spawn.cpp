// Starting programs detached from the caller.
#include "os/internal/detached_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

namespace os::spawn_internal {
namespace {

// Runs in the grandchild: only async-signal-safe calls until exec.
[[noreturn]] void ExecDetached(const char* program, char* const argv[], char* const envp[], int reportFd) {
  int devNull = open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    if (devNull > STDERR_FILENO) close(devNull);
  }
  // No descriptor of the caller (registry, trace files, sockets) leaks into
  // the program; the report pipe closes itself when exec succeeds.
  close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(program, argv, envp);
  int error = errno;
  ssize_t ignored = write(reportFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// The caller's environment without NOTIFY_SOCKET: a program a service starts
// is not the service, and must not tell the service manager that it is ready
// or stopping.
std::vector<char*> InheritedEnvironment() {
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("NOTIFY_SOCKET=")) continue;
    envp.push_back(*entry);
  }
  envp.push_back(nullptr);
  return envp;
}

}  // namespace

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args) {
  // Everything the children need is prepared before fork().
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::vector<char*> envp = InheritedEnvironment();

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t middle = fork();
  if (middle < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (middle == 0) {
    close(report[0]);
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) ExecDetached(program.c_str(), argv.data(), envp.data(), report[1]);
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  const bool forked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // The pipe reaches end of file when exec succeeded (close-on-exec) or the
  // grandchild ended; an errno value arrives when exec failed.
  int execError = 0;
  ssize_t got;
  while ((got = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  return forked && got == 0;
}

}  // namespace os::spawn_internal
