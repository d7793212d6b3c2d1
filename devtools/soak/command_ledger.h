#pragma once
// The account of one service's commands during a soak run: what was sent,
// every acknowledge and completion that came back, and what does not add up
// (a command without its completion, a second completion, a completion
// nobody asked for, a code that is not a completion code). Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace soak {

class CommandLedger {
 public:
  // A new request id, unique within this service's run.
  std::int64_t NextId();
  void Sent(std::int64_t requestId, const std::string& name);
  void Acknowledged(std::int64_t requestId, const std::string& status);
  void Completed(std::int64_t requestId, const std::string& completionCode);
  // Whether the command has its completion.
  bool Done(std::int64_t requestId);

  std::uint64_t commands();
  std::map<std::string, std::uint64_t> completionsByCode();
  std::map<std::string, std::uint64_t> commandsByName();
  // Every fault found, each as one line; commands still without a
  // completion count as faults once the run is over.
  std::vector<std::string> Problems();

 private:
  struct Entry {
    std::string name;
    int acknowledges = 0;
    int completions = 0;
  };
  void ProblemLocked(const std::string& text);

  std::mutex mutex_;
  std::int64_t nextId_ = 1;
  std::map<std::int64_t, Entry> entries_;
  std::map<std::string, std::uint64_t> byCode_;
  std::map<std::string, std::uint64_t> byName_;
  std::vector<std::string> problems_;
};

// Whether `code` is one of the completion codes a service may answer.
bool IsCompletionCode(const std::string& code);

}  // namespace soak
