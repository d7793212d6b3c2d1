/*
 * Collects the answer to one command from a stream that may mix several requests. AwaitReply reads
 * into the caller's `pending` list until EndsRequest finds the closing message, and ReplyFrom
 * condenses that request's messages into a CommandReply. The same list must be passed to every
 * call on a client, or messages read for other requests are lost.
 */
#include "command_reply.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace testing_support {
namespace {

using nlohmann::json;

// An acknowledge without a status only confirms receipt, so the request goes on.
bool EndsRequest(const json& message, std::int64_t requestId) {
  if (RequestIdOf(message) != requestId) return false;
  const std::string type = TypeOf(message);
  return type == "completion" || (type == "acknowledge" && message["header"].contains("status"));
}

CommandReply ReplyFrom(const std::vector<json>& messages, std::int64_t requestId) {
  CommandReply reply;
  for (const json& message : messages) {
    if (RequestIdOf(message) != requestId) continue;
    const std::string type = TypeOf(message);
    const json& header = message["header"];
    if (type == "event") reply.events.push_back(message);
    if (type == "acknowledge" && header.contains("status")) {
      reply.completed = true;
      reply.completionCode = header.value("status", "");
    }
    if (type == "completion") {
      reply.completed = true;
      reply.completionCode = header.value("completionCode", "");
      reply.errorDescription = header.value("errorDescription", "");
      reply.payload = message.value("payload", json::object());
      if (reply.payload.is_object()) reply.errorCode = reply.payload.value("errorCode", "");
    }
  }
  return reply;
}

}  // namespace

int CommandReply::DeviceResult() const {
  if (completionCode == "success") return 0;
  // Takes the number after the last parenthesis: "WFS_ERR_TTU_KEYCANCELED (-708)" gives -708, as
  // atoi stops at the closing one.
  const std::size_t open = errorDescription.rfind('(');
  if (open == std::string::npos) return 1;
  return std::atoi(errorDescription.c_str() + open + 1);
}

CommandReply AwaitReply(XfsTestClient& client, std::int64_t requestId, int waitMs, std::vector<json>& pending) {
  const auto ended = [&] {
    return std::any_of(pending.begin(), pending.end(), [&](const json& m) { return EndsRequest(m, requestId); });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // The list is checked before reading, so an answer that an earlier call already collected
  // returns at once.
  while (!ended()) {
    // Worked out anew for each read, so that messages of other requests cannot stretch the wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    auto message = client.Next(static_cast<int>(left));
    if (!message) break;
    pending.push_back(std::move(*message));
  }
  CommandReply reply = ReplyFrom(pending, requestId);
  std::erase_if(pending, [&](const json& message) { return RequestIdOf(message) == requestId; });
  return reply;
}

}  // namespace testing_support
