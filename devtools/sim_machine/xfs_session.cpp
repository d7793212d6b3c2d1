/*
 * Connects to a service endpoint, sends commands as lines and turns the lines read back into
 * time-stamped JSON messages. Both Until functions are loops over Next that drop the messages they
 * pass over, so a caller must wait for answers in an order that loses nothing it needs.
 * ServiceOnline runs the whole path once on a connection of its own.
 */
#include "sim_machine/xfs_session.h"

#include <thread>

#include "xfs_host/endpoint.h"

namespace bench {

using nlohmann::json;

namespace {
// Falls back to a shared empty object, because value() throws on JSON that is not an object; a
// message without a header thus reads as type "" and request id 0.
const json& Header(const json& message) {
  static const json empty = json::object();
  auto it = message.find("header");
  return it != message.end() && it->is_object() ? *it : empty;
}
}  // namespace

std::string Message::Type() const { return Header(json).value("type", ""); }
std::string Message::Name() const { return Header(json).value("name", ""); }
std::int64_t Message::RequestId() const { return Header(json).value("requestId", std::int64_t{0}); }

std::string Message::CompletionCode() const {
  if (Type() != "completion") return "";
  return Header(json).value("completionCode", "");
}

bool XfsSession::Connect(const std::string& service, int waitMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
  // The deadline is checked after a failed attempt, so even a waitMs of 0 tries once.
  while (!client_.Connect(xfs_host::EndpointPath(service))) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool XfsSession::Send(const std::string& name, std::int64_t requestId, const json& payload, std::uint64_t timeoutMs) {
  return client_.Send(CommandLine(name, requestId, payload, timeoutMs));
}

std::optional<Message> XfsSession::Next(int waitMs) {
  std::string line;
  if (!client_.ReadLine(line, waitMs)) return std::nullopt;
  // With exceptions off, a bad line gives a discarded value instead of throwing.
  Message message{json::parse(line, nullptr, false), Clock::now()};
  if (message.json.is_discarded()) return std::nullopt;
  return message;
}

std::optional<Message> XfsSession::UntilCompletion(std::int64_t requestId, int waitMs) {
  while (auto message = Next(waitMs)) {
    if (message->Type() == "completion" && message->RequestId() == requestId) return message;
  }
  return std::nullopt;
}

std::optional<Message> XfsSession::UntilMessage(const std::string& type, const std::string& name, int waitMs) {
  while (auto message = Next(waitMs)) {
    if (message->Type() == type && message->Name() == name) return message;
  }
  return std::nullopt;
}

bool ServiceOnline(const std::string& service, int waitMs) {
  XfsSession session;
  if (!session.Connect(service, waitMs) || !session.Send("Common.Status", 1)) return false;
  auto completion = session.UntilCompletion(1, waitMs);
  // dump() without an indent writes no spaces, which this search text relies on.
  return completion && completion->json.dump().find("\"device\":\"online\"") != std::string::npos;
}

}  // namespace bench
