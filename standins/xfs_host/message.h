#pragma once
// The message format clients speak: one JSON object per line,
// {"header": {...}, "payload": {...}}. Parsing a client's command and
// building the service's acknowledge, event, unsolicited and completion
// lines. Pure and thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "completion.h"

namespace xfs_host {

enum class AckStatus { Accepted, InvalidMessage, InvalidRequestId, TooManyRequests };

struct CommandMessage {
  std::string name;            // "Interface.Command"
  std::int64_t requestId = 0;  // chosen by the client; 0 when unreadable
  std::string version = "2.0";
  std::uint64_t timeoutMs = 0;  // 0: none
  nlohmann::json payload = nlohmann::json::object();
};

// Parses one line into `out`. Accepted, or the negative acknowledge status:
// InvalidMessage for text that is not a JSON object with a header of type
// "command", a name, a requestId, a supported version (major 2 or 3) and a
// valid timeout and payload; InvalidRequestId for a requestId that is not a
// positive integer. On failure `out` keeps what could be read, for the
// acknowledge.
AckStatus ParseCommand(std::string_view line, CommandMessage& out);

// The status text of a negative acknowledge ("invalidMessage", ...).
const char* AckStatusName(AckStatus status);

// Lines the service sends (no trailing newline). Invalid UTF-8 in any text is
// replaced, never thrown.
std::string AcknowledgeLine(const CommandMessage& command, AckStatus status);
std::string EventLine(const CommandMessage& command, const std::string& eventName,
                      const nlohmann::json& payload);
std::string UnsolicitedLine(const std::string& eventName, const nlohmann::json& payload);
std::string CompletionLine(const CommandMessage& command, const Completion& completion);

}  // namespace xfs_host
