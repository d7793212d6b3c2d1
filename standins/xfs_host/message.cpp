#include "message.h"

namespace xfs_host {
namespace {

using nlohmann::json;

// Nesting deeper than any command needs is refused before parsing, so a line
// of a million brackets costs nothing.
constexpr int kMaxDepth = 32;

bool NestingWithinLimit(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

bool SupportedVersion(const std::string& version) {
  const auto dot = version.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == version.size()) return false;
  const std::string major = version.substr(0, dot);
  const std::string minor = version.substr(dot + 1);
  if (minor.find_first_not_of("0123456789") != std::string::npos) return false;
  return major == "2" || major == "3";
}

std::string Dump(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

json Header(const char* type, const CommandMessage& command) {
  json header = {{"type", type}, {"name", command.name}};
  if (command.requestId > 0) header["requestId"] = command.requestId;
  header["version"] = command.version;
  return header;
}

}  // namespace

AckStatus ParseCommand(std::string_view line, CommandMessage& out) {
  if (!NestingWithinLimit(line)) return AckStatus::InvalidMessage;
  const json message = json::parse(line, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return AckStatus::InvalidMessage;
  const auto header = message.find("header");
  if (header == message.end() || !header->is_object()) return AckStatus::InvalidMessage;

  const auto name = header->find("name");
  if (name != header->end() && name->is_string()) out.name = name->get<std::string>();
  const auto version = header->find("version");
  if (version != header->end() && version->is_string()) out.version = version->get<std::string>();
  const auto requestId = header->find("requestId");
  const bool idReadable = requestId != header->end() && requestId->is_number_integer();
  if (idReadable && requestId->get<std::int64_t>() > 0) out.requestId = requestId->get<std::int64_t>();

  const auto type = header->find("type");
  if (type == header->end() || *type != "command") return AckStatus::InvalidMessage;
  if (out.name.empty() || version == header->end() || !version->is_string() ||
      !SupportedVersion(out.version)) {
    return AckStatus::InvalidMessage;
  }
  if (requestId == header->end()) return AckStatus::InvalidMessage;
  if (out.requestId <= 0) return AckStatus::InvalidRequestId;

  const auto timeout = header->find("timeout");
  if (timeout != header->end() && !timeout->is_null()) {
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

std::string AcknowledgeLine(const CommandMessage& command, AckStatus status) {
  json header = Header("acknowledge", command);
  if (status != AckStatus::Accepted) header["status"] = AckStatusName(status);
  return Dump({{"header", header}, {"payload", json::object()}});
}

std::string EventLine(const CommandMessage& command, const std::string& eventName, const json& payload) {
  CommandMessage event = command;
  event.name = eventName;
  return Dump({{"header", Header("event", event)}, {"payload", payload}});
}

std::string UnsolicitedLine(const std::string& eventName, const json& payload) {
  const json header = {{"type", "unsolicited"}, {"name", eventName}, {"version", "2.0"}};
  return Dump({{"header", header}, {"payload", payload}});
}

std::string CompletionLine(const CommandMessage& command, const Completion& completion) {
  json header = Header("completion", command);
  header["completionCode"] = completion.completionCode;
  if (!completion.errorDescription.empty()) header["errorDescription"] = completion.errorDescription;
  json payload = completion.payload.is_object() ? completion.payload : json::object();
  if (!completion.errorCode.empty()) payload["errorCode"] = completion.errorCode;
  return Dump({{"header", header}, {"payload", payload}});
}

}  // namespace xfs_host
