#pragma once
// The message format clients speak: one JSON object per line,
// {"header": {...}, "payload": {...}}. Parsing a client's command and
// building the service's acknowledge, event, unsolicited and completion
// lines. Every line the service sends carries the current version of that
// message; a message with nothing to carry has no payload member at all.
// Pure and thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <optional>

#include "completion.h"

namespace xfs_host {

enum class AckStatus { Accepted, InvalidMessage, InvalidRequestId, TooManyRequests };

struct CommandMessage {
  std::string name;            // "Interface.Command"
  std::int64_t requestId = 0;  // chosen by the client; 0 when unreadable
  std::string version;          // "major.minor" as the client sent it
  std::uint64_t timeoutMs = 0;  // 0: none
  nlohmann::json payload = nlohmann::json::object();
};

// How unsolicited events go out: with type "unsolicited", or with type
// "event" (for clients that decode only that form). Never with a requestId.
enum class UnsolicitedForm { Unsolicited, Event };

// Whether `text` nests objects and arrays at most kMaxNestingDepth deep;
// checked before parsing, so a line of a million brackets costs nothing.
inline constexpr int kMaxNestingDepth = 32;
bool NestingWithinLimit(std::string_view text);

// Parses one line into `out`. Accepted, or the negative acknowledge status:
// InvalidMessage for text that is not a JSON object with a header of type
// "command", a name, a requestId, a version of the form "major.minor" and a
// valid timeout and payload; InvalidRequestId for a requestId that is not a
// positive integer. On failure `out` keeps what could be read, for the
// acknowledge. This is the whole parsing of client input: callable on its own.
AckStatus ParseCommand(std::string_view line, CommandMessage& out);

// Nothing when the command's major version is the one the service accepts
// (any minor version of it); otherwise the unsupportedCommand completion whose
// description names the version accepted.
std::optional<Completion> CheckVersion(const CommandMessage& command);

// The status text of a negative acknowledge ("invalidMessage", ...).
const char* AckStatusName(AckStatus status);

// Lines the service sends (no trailing newline). Invalid UTF-8 in any text is
// replaced, never thrown. An acknowledge never has a payload; an event or a
// successful completion has one only when `payload` holds something; an error
// completion has only {"errorCode": ...}, and only for commandErrorCode.
std::string AcknowledgeLine(const CommandMessage& command, AckStatus status);
std::string EventLine(const CommandMessage& command, const std::string& eventName,
                      const nlohmann::json& payload);
std::string UnsolicitedLine(const std::string& eventName, const nlohmann::json& payload, UnsolicitedForm form);
std::string CompletionLine(const CommandMessage& command, const Completion& completion);

}  // namespace xfs_host
