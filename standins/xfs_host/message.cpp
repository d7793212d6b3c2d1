/*
 * Turns a client's line into a CommandMessage and builds the JSON lines that go back. Parsing and
 * the version check are separate steps, because a malformed command is answered by a negative
 * acknowledge and an unsupported major version by a completion. The line builders share Header and
 * Message, which leave out empty members, and they take versions from the tables, not from what
 * the client sent.
 */
#include "message.h"

#include "message_versions.h"

namespace xfs_host {
namespace {

using nlohmann::json;

}  // namespace

bool NestingWithinLimit(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // An escaped character cannot end the string, so in "a\"{" the brace is still text and is
      // not counted.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      // The 32nd open level passes and the 33rd ends the scan.
      if (++depth > kMaxNestingDepth) return false;
    } else if (c == '}' || c == ']') {
      // A stray closer may take the depth below zero; balance is left to the JSON parser, which
      // rejects such text.
      --depth;
    }
  }
  return true;
}

namespace {

// Without indentation the dump stays on one line, and newlines inside strings are escaped, so a
// message cannot break the line framing.
std::string Dump(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

json Header(const char* type, const std::string& name, std::int64_t requestId, std::string_view version) {
  json header = {{"type", type}, {"name", name}};
  // Zero means no id: unsolicited events pass it, and so does an acknowledge whose id was
  // unreadable.
  if (requestId > 0) header["requestId"] = requestId;
  if (!version.empty()) header["version"] = version;
  return header;
}

// Only a payload that holds something goes on the wire.
std::string Message(json header, const json& payload) {
  json message = {{"header", std::move(header)}};
  if (payload.is_object() && !payload.empty()) message["payload"] = payload;
  return Dump(message);
}

}  // namespace

AckStatus ParseCommand(std::string_view line, CommandMessage& out) {
  if (!NestingWithinLimit(line)) return AckStatus::InvalidMessage;
  // With exceptions turned off, bad text comes back as a discarded value.
  const json message = json::parse(line, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return AckStatus::InvalidMessage;
  const auto header = message.find("header");
  if (header == message.end() || !header->is_object()) return AckStatus::InvalidMessage;

  // These three are read ahead of the type check, so a header of the wrong type still leaves its
  // name and id for the acknowledge.
  const auto name = header->find("name");
  if (name != header->end() && name->is_string()) out.name = name->get<std::string>();
  const auto version = header->find("version");
  if (version != header->end() && version->is_string()) out.version = version->get<std::string>();
  const auto requestId = header->find("requestId");
  const bool idReadable = requestId != header->end() && requestId->is_number_integer();
  // An unsigned id above the int64 range converts to a negative number and is dropped like 0 or
  // -5.
  if (idReadable && requestId->get<std::int64_t>() > 0) out.requestId = requestId->get<std::int64_t>();

  const auto type = header->find("type");
  if (type == header->end() || *type != "command") return AckStatus::InvalidMessage;
  if (out.name.empty() || version == header->end() || !version->is_string() || !MajorVersion(out.version)) {
    return AckStatus::InvalidMessage;
  }
  // A missing id makes the message invalid; one that is present but unusable, such as 0, "7" or
  // 1.5, gets its own status.
  if (requestId == header->end()) return AckStatus::InvalidMessage;
  if (out.requestId <= 0) return AckStatus::InvalidRequestId;

  const auto timeout = header->find("timeout");
  if (timeout != header->end() && !timeout->is_null()) {
    // The signed read refuses -1 and also integers above the int64 range. A null timeout counts as
    // none.
    if (!timeout->is_number_integer() || timeout->get<std::int64_t>() < 0) return AckStatus::InvalidMessage;
    out.timeoutMs = timeout->get<std::uint64_t>();
  }
  const auto payload = message.find("payload");
  if (payload != message.end() && !payload->is_null()) {
    if (!payload->is_object()) return AckStatus::InvalidMessage;
    out.payload = *payload;
  }
  return AckStatus::Accepted;
}

const char* AckStatusName(AckStatus status) {
  switch (status) {
    case AckStatus::Accepted: return "";
    case AckStatus::InvalidMessage: return "invalidMessage";
    case AckStatus::InvalidRequestId: return "invalidRequestID";
    case AckStatus::TooManyRequests: return "tooManyRequests";
  }
  return "invalidMessage";
}

std::optional<Completion> CheckVersion(const CommandMessage& command) {
  const std::string_view accepted = CurrentCommandVersions(command.name).command;
  // An accepted 2.0 lets 2.7 through and refuses 3.0. Text that does not parse gives an empty
  // optional, which differs from the accepted number and is refused too.
  if (MajorVersion(command.version) == MajorVersion(accepted)) return std::nullopt;
  return FrameworkCompletion("unsupportedCommand", command.name + " version " + command.version +
                                                       " is not supported; accepted versions: " +
                                                       std::string(accepted));
}

std::string AcknowledgeLine(const CommandMessage& command, AckStatus status) {
  // The acknowledge answers at the command's current version.
  json header = Header("acknowledge", command.name, command.requestId, CurrentCommandVersions(command.name).command);
  if (status != AckStatus::Accepted) header["status"] = AckStatusName(status);
  // The nullptr becomes a JSON null, which is not an object, so Message adds no payload.
  return Message(header, nullptr);
}

std::string EventLine(const CommandMessage& command, const std::string& eventName, const json& payload) {
  return Message(Header("event", eventName, command.requestId, CurrentEventVersion(eventName)), payload);
}

std::string UnsolicitedLine(const std::string& eventName, const json& payload, UnsolicitedForm form) {
  const char* type = form == UnsolicitedForm::Event ? "event" : "unsolicited";
  return Message(Header(type, eventName, 0, CurrentEventVersion(eventName)), payload);
}

std::string CompletionLine(const CommandMessage& command, const Completion& completion) {
  json header =
      Header("completion", command.name, command.requestId, CurrentCommandVersions(command.name).completion);
  header["completionCode"] = completion.completionCode;
  if (!completion.errorDescription.empty()) header["errorDescription"] = completion.errorDescription;
  if (completion.completionCode == "success") return Message(header, completion.payload);
  // An empty errorCode falls through to the line without a payload.
  if (completion.completionCode == "commandErrorCode" && !completion.errorCode.empty()) {
    return Message(header, {{"errorCode", completion.errorCode}});
  }
  return Message(header, nullptr);
}

}  // namespace xfs_host
