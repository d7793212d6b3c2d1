#pragma once
// The programs the hub starts for its pages (the reset utility): children of
// the hub, at most one of each at a time, and ended when the hub stops, so
// a page cannot leave the machine full of them. Thread-safe.
#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace atmhub::panel {

class PagePrograms {
 public:
  PagePrograms() = default;
  ~PagePrograms() { StopAll(); }
  PagePrograms(const PagePrograms&) = delete;
  PagePrograms& operator=(const PagePrograms&) = delete;

  // Starts `path` with `args` (standard input and output /dev/null, no
  // descriptor of the hub) unless the program started under `name` still
  // runs. "" on success, else why not, for the page.
  std::string Start(const std::string& name, const std::string& path, const std::vector<std::string>& args = {});
  // Ends every program still running: SIGTERM, and SIGKILL for one that is
  // still there after a moment. Blocks up to about two seconds.
  void StopAll();

 private:
  bool Running(const std::string& name);  // mutex held

  std::mutex mutex_;
  std::map<std::string, pid_t> running_;
};

}  // namespace atmhub::panel
