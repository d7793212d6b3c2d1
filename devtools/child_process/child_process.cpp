/*
 * Runs programs by fork and exec, with output sent to temporary files and the end detected by
 * polling waitpid. RunProgram does a whole run in one call, while ChildProcess keeps a child
 * across calls. In ChildProcess a positive pid_ means a child not yet reaped; Stop, Wait and
 * Running each reap it, store its exit code and reset pid_, so later calls return the stored
 * result.
 */
#include "child_process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace child_process {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// mkstemp creates the file and fills in the X's in place. Only the name is kept; callers open the
// file again in the mode they need and unlink it themselves.
std::string TempFile(const char* tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string("atmchild-") + tag + "-XXXXXX")).string();
  int fd = mkstemp(pattern.data());
  if (fd >= 0) close(fd);
  return pattern;
}

// Returns in the parent only. A program that cannot be executed still yields a valid pid and shows
// up later as exit code 127. The child leads its own process group, so a kill of the negative pid
// also reaches its descendants in that group.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& extraEnv, int inFd, int outFd, int errFd) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Child.
  setpgid(0, 0);
  dup2(inFd, 0);
  dup2(outFd, 1);
  dup2(errFd, 2);
  for (const auto& [k, v] : extraEnv) setenv(k.c_str(), v.c_str(), 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or be written twice.
  _exit(127);
}

// Waits for pid up to timeoutMs; returns true and sets status when it ended.
bool WaitFor(pid_t pid, int timeoutMs, int& status) {
  // The child is polled before the deadline is checked, so even a time-out of 0 notices one that
  // has already ended.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& extraEnv, int timeoutMs,
                     const std::string& input) {
  RunResult result;
  // Files instead of pipes mean a child with much output cannot block on a full pipe while the
  // parent only waits.
  std::string inPath = TempFile("in"), outPath = TempFile("out"), errPath = TempFile("err");
  { std::ofstream(inPath, std::ios::binary) << input; }
  int inFd = open(inPath.c_str(), O_RDONLY);
  int outFd = open(outPath.c_str(), O_WRONLY | O_TRUNC);
  int errFd = open(errPath.c_str(), O_WRONLY | O_TRUNC);
  pid_t pid = Spawn(path, args, extraEnv, inFd, outFd, errFd);
  close(inFd);
  close(outFd);
  close(errFd);
  int status = 0;
  if (pid < 0) {
    result.err = "fork failed";
  } else if (WaitFor(pid, timeoutMs, status)) {
    result.exitCode = ExitCodeOf(status);
  } else {
    result.timedOut = true;
    kill(-pid, SIGKILL);
    // Covers a child killed before it has made its own group, when the group kill finds nothing.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  result.out = ReadAll(outPath);
  result.err += ReadAll(errPath);
  unlink(inPath.c_str());
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return result;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Stop(5000);
  if (!outPath_.empty()) unlink(outPath_.c_str());
  if (!errPath_.empty()) unlink(errPath_.c_str());
}

// Call only when no child is running: pid_ is overwritten, and the earlier child could then no
// longer be stopped or reaped.
bool ChildProcess::Start(const std::string& path, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extraEnv) {
  // A child started again gets new output files; the ended one's go.
  if (!outPath_.empty()) unlink(outPath_.c_str());
  if (!errPath_.empty()) unlink(errPath_.c_str());
  outPath_ = TempFile("out");
  errPath_ = TempFile("err");
  int inFd = open("/dev/null", O_RDONLY);
  int outFd = open(outPath_.c_str(), O_WRONLY | O_TRUNC);
  int errFd = open(errPath_.c_str(), O_WRONLY | O_TRUNC);
  pid_ = Spawn(path, args, extraEnv, inFd, outFd, errFd);
  close(inFd);
  close(outFd);
  close(errFd);
  return pid_ > 0;
}

int ChildProcess::Stop(int timeoutMs) {
  if (pid_ <= 0) return exitCode_;
  // SIGTERM goes to the child alone, leaving it to end its own children; the whole group is hit
  // only after the time-out.
  kill(pid_, SIGTERM);
  int status = 0;
  if (WaitFor(pid_, timeoutMs, status)) {
    exitCode_ = ExitCodeOf(status);
  } else {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    exitCode_ = -1;
  }
  // Once reaped, the pid may be reused by the system, so keeping it could send a later signal to a
  // stranger.
  pid_ = -1;
  return exitCode_;
}

int ChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0) return exitCode_;
  int status = 0;
  if (!WaitFor(pid_, timeoutMs, status)) return -1;
  exitCode_ = ExitCodeOf(status);
  pid_ = -1;
  return exitCode_;
}

// Not a pure query: it reaps a child that has ended, after which pid() gives -1 and Stop or Wait
// return the stored code.
bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    exitCode_ = ExitCodeOf(status);
    pid_ = -1;
    return false;
  }
  return true;
}

std::string ChildProcess::Output() const { return ReadAll(outPath_); }
std::string ChildProcess::Errors() const { return ReadAll(errPath_); }

}  // namespace child_process
