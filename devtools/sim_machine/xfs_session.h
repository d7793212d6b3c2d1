#pragma once
// A benchmark's client of one service endpoint: sends commands and reads the
// messages back as JSON, each stamped with the time it was read. Used from
// one thread at a time.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "xfs_host/client.h"
#include "xfs_host/command_line.h"

namespace bench {

using Clock = std::chrono::steady_clock;

struct Message {
  nlohmann::json json;
  Clock::time_point readAt;

  std::string Type() const;  // "acknowledge", "event", "completion", ...
  std::string Name() const;
  std::int64_t RequestId() const;
  // The completion code of a completion ("" for other messages).
  std::string CompletionCode() const;
};

// One command as a line of the wire format, at the version the services accept.
using xfs_host::CommandLine;

class XfsSession {
 public:
  // Connects to the endpoint of `service` in the current device root,
  // retrying while the service starts (up to waitMs).
  bool Connect(const std::string& service, int waitMs);
  bool Send(const std::string& name, std::int64_t requestId, const nlohmann::json& payload = nlohmann::json::object(),
            std::uint64_t timeoutMs = 0);
  // The next message; nothing after waitMs, when the service closed the
  // connection, or for a line that is not JSON.
  std::optional<Message> Next(int waitMs);
  // Reads until the completion of `requestId` and returns it; nothing when it
  // does not come within waitMs of the last message.
  std::optional<Message> UntilCompletion(std::int64_t requestId, int waitMs);
  // Reads until a message of `type` and `name` (of any request).
  std::optional<Message> UntilMessage(const std::string& type, const std::string& name, int waitMs);
  xfs_host::Client& raw() { return client_; }
  const std::string& error() const { return client_.error(); }

 private:
  xfs_host::Client client_;
};

// Sends Common.Status on a new connection and tells whether the service
// reports its device online.
bool ServiceOnline(const std::string& service, int waitMs);

}  // namespace bench
