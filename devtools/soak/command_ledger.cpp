/*
 * Keeps one entry per request id and checks each answer against it as it is recorded, under one
 * mutex that every public method takes. A request runs through NextId, Sent, Acknowledged and
 * Completed in that order; any other order is written down as a problem. Problems adds the
 * commands that are still open when it is called.
 */
#include "command_ledger.h"

#include <set>

namespace soak {

// The comparison is exact and case-sensitive: "timeOut" is accepted, "timeout" is not.
bool IsCompletionCode(const std::string& code) {
  static const std::set<std::string> codes = {
      "success",        "commandErrorCode", "canceled",         "deviceNotReady",       "hardwareError",
      "internalError",  "invalidCommand",   "invalidRequestID", "timeOut",              "unsupportedCommand",
      "invalidData",    "userError",        "unsupportedData",  "fraudAttempt",         "sequenceError",
      "authorisationRequired", "noCommandNonce", "invalidToken", "invalidTokenNonce", "invalidTokenHMAC",
      "invalidTokenFormat",    "invalidTokenKeyNoValue",          "notEnoughSpace"};
  return codes.count(code) > 0;
}

std::int64_t CommandLedger::NextId() {
  std::lock_guard lock(mutex_);
  return nextId_++;
}

// Has to be recorded before any answer to the request, which would otherwise count as never sent.
void CommandLedger::Sent(std::int64_t requestId, const std::string& name) {
  std::lock_guard lock(mutex_);
  entries_[requestId].name = name;
  ++byName_[name];
}

void CommandLedger::Acknowledged(std::int64_t requestId, const std::string& status) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(requestId);
  if (it == entries_.end()) return ProblemLocked("an acknowledge for request " + std::to_string(requestId) + ", never sent");
  if (++it->second.acknowledges > 1) ProblemLocked("request " + std::to_string(requestId) + " acknowledged twice");
  // An empty status means the command was accepted; any other text is a refusal and counts as a
  // problem.
  if (!status.empty()) ProblemLocked(it->second.name + " (request " + std::to_string(requestId) + ") refused: " + status);
}

void CommandLedger::Completed(std::int64_t requestId, const std::string& completionCode) {
  std::lock_guard lock(mutex_);
  // Counted before the lookup, so completions of unknown requests are in the totals too and their
  // sum can exceed commands().
  ++byCode_[completionCode];
  auto it = entries_.find(requestId);
  if (it == entries_.end()) {
    return ProblemLocked("a completion for request " + std::to_string(requestId) + ", never sent");
  }
  const std::string what = it->second.name + " (request " + std::to_string(requestId) + ")";
  if (++it->second.completions > 1) ProblemLocked(what + " completed " + std::to_string(it->second.completions) + " times");
  if (it->second.acknowledges == 0) ProblemLocked(what + " completed without an acknowledge");
  if (!IsCompletionCode(completionCode)) ProblemLocked(what + " completed with \"" + completionCode + "\"");
}

bool CommandLedger::Done(std::int64_t requestId) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(requestId);
  return it != entries_.end() && it->second.completions > 0;
}

std::uint64_t CommandLedger::commands() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::map<std::string, std::uint64_t> CommandLedger::completionsByCode() {
  std::lock_guard lock(mutex_);
  return byCode_;
}

std::map<std::string, std::uint64_t> CommandLedger::commandsByName() {
  std::lock_guard lock(mutex_);
  return byName_;
}

std::vector<std::string> CommandLedger::Problems() {
  std::lock_guard lock(mutex_);
  // Works on a copy, so calling this twice does not record the open commands twice.
  auto problems = problems_;
  for (const auto& [id, entry] : entries_) {
    if (entry.completions == 0) {
      problems.push_back(entry.name + " (request " + std::to_string(id) + ") never completed");
    }
  }
  return problems;
}

// The caller already holds mutex_; locking it again here would deadlock, as std::mutex is not
// recursive.
void CommandLedger::ProblemLocked(const std::string& text) {
  if (problems_.size() < 100) problems_.push_back(text);  // enough to see what went wrong
}

}  // namespace soak
