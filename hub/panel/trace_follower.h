#pragma once
// Follows the services' trace files (ATM/Trace/VELDRIXCE.log and
// QL_DOD4OR.log) as they grow: the first read gives each file's last lines,
// every later one only the lines appended since, so a service that traces
// several times a second costs a few hundred bytes per read. A file that
// shrank (removed, truncated) starts over. One thread at a time.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace atmhub::panel {

class TraceFollower {
 public:
  // Trace lines kept per file: at most this many in a first read, in the
  // hub's copy a newly opened page gets, and on the page (which learns it
  // from the hub). Enough that the lines of a command stay in sight once the
  // status poll's lines are hidden.
  static constexpr std::size_t kTraceLines = 2000;
  // The trace files followed, in ATM/Trace/ of the root.
  static constexpr const char* kTraceFiles[] = {"VELDRIXCE.log", "QL_DOD4OR.log"};

  // {"VELDRIXCE.log": {"reset": true, "lines": [...]}, ...}: per file with
  // news, "reset" when the lines replace what was shown, else they follow it.
  nlohmann::json Read();
  // The next Read starts over with the last lines of every file.
  void Forget() { files_.clear(); }

 private:
  struct Position {
    std::uint64_t offset = 0;
    std::string partial;  // an unfinished last line, kept for the next read
    bool missing = false;  // the file was not there at the last read
  };
  std::map<std::string, Position> files_;
};

}  // namespace atmhub::panel
