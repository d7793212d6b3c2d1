#pragma once
// Child processes for tools and tests: start a built program with arguments and extra
// environment, capture its output, wait with a time-out, and always reap it.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace child_process {

struct RunResult {
  int exitCode = -1;     // -1 when killed or timed out
  bool timedOut = false;
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs a program to its end (killing it after timeoutMs) and captures output.
RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& extraEnv = {},
                     int timeoutMs = 30000, const std::string& input = "");

// A long-running child (a service or simulator). Its output goes to files
// under the temporary folder, readable with Output()/Errors(). The destructor
// sends SIGTERM, waits up to 5 s, then SIGKILL, and reaps it.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the child; once it has ended it may be started again, and its
  // output files are then new (the ended one's output is gone).
  bool Start(const std::string& path, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& extraEnv = {});
  // Sends SIGTERM and waits for the exit; returns the exit code (-1 on a
  // signal or time-out, after which the child is killed).
  int Stop(int timeoutMs = 15000);
  // Waits for the child to end by itself; -1 on time-out (child left running).
  int Wait(int timeoutMs);
  bool Running();
  pid_t pid() const { return pid_; }
  std::string Output() const;
  std::string Errors() const;

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
  std::string outPath_, errPath_;
};

}  // namespace child_process
