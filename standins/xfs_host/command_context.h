#pragma once
// One command as a service handler sees it: its name and payload, a way to
// send events for it, and the completion the handler leaves behind.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "completion.h"
#include "message.h"
#include "os/types.h"

namespace xfs_host {

class CommandContext {
 public:
  using LineSender = std::function<void(std::string)>;

  CommandContext(const CommandMessage& command, LineSender send)
      : command_(command), send_(std::move(send)) {}

  const std::string& name() const { return command_.name; }
  const nlohmann::json& payload() const { return command_.payload; }

  // Sends an event of this command to its client. Thread-safe, never blocks.
  void SendEvent(const std::string& eventName, const nlohmann::json& payload = nlohmann::json::object()) {
    send_(EventLine(command_, eventName, payload));
  }

  // Leaves the completion (a later call replaces an earlier one).
  void Complete(Completion completion) { completion_ = std::move(completion); }
  void CompleteResult(LONG result, nlohmann::json payload = nlohmann::json::object()) {
    completion_ = CompletionForResult(result, std::move(payload));
  }
  void CompleteInvalidData(const std::string& why) { completion_ = FrameworkCompletion("invalidData", why); }

  // The completion left behind; internalError when the handler left none.
  Completion TakeCompletion() {
    if (!completion_) return FrameworkCompletion("internalError", "the command left no result");
    return std::move(*completion_);
  }

 private:
  const CommandMessage& command_;
  LineSender send_;
  std::optional<Completion> completion_;
};

}  // namespace xfs_host
