/*
 * Wraps the endpoint client so that tests can send commands and read the answers as JSON. Each
 * read goes through Next, which takes one line as one message; UntilCompletion and NextNamed loop
 * over it. The free functions read header fields and treat a missing one as empty or 0.
 */
#include "xfs_test_client.h"

#include <chrono>
#include <thread>

#include "command_line.h"
#include "endpoint.h"

namespace testing_support {

using nlohmann::json;

// Tries at least once, even with a waitMs of 0, since the time is checked only after a failed
// attempt.
bool XfsTestClient::Connect(const std::string& service, int waitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!client_.Connect(xfs_host::EndpointPath(service))) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool XfsTestClient::SendCommand(const std::string& name, std::int64_t requestId, const json& payload,
                                std::uint64_t timeoutMs) {
  return client_.Send(xfs_host::CommandLine(name, requestId, payload, timeoutMs));
}

std::optional<json> XfsTestClient::Next(int waitMs) {
  std::string line;
  if (!client_.ReadLine(line, waitMs)) return std::nullopt;
  // A line that is not JSON throws here and does not count as a missing message.
  return json::parse(line);
}

// waitMs applies to each message, so the whole call can take longer. After a time-out the list
// holds what came, without the completion.
std::vector<json> XfsTestClient::UntilCompletion(std::int64_t requestId, int waitMs) {
  std::vector<json> messages;
  while (auto message = Next(waitMs)) {
    messages.push_back(*message);
    if (TypeOf(*message) == "completion" && RequestIdOf(*message) == requestId) break;
  }
  return messages;
}

json XfsTestClient::NextNamed(const std::string& name, int waitMs) {
  while (auto message = Next(waitMs)) {
    if (message->value("header", json::object()).value("name", "") == name) return *message;
  }
  return nullptr;
}

std::string TypeOf(const json& message) { return message.value("header", json::object()).value("type", ""); }

std::int64_t RequestIdOf(const json& message) {
  return message.value("header", json::object()).value("requestId", std::int64_t{0});
}

json CompletionOf(const std::vector<json>& messages, std::int64_t requestId) {
  for (const auto& m : messages) {
    if (TypeOf(m) == "completion" && RequestIdOf(m) == requestId) return m;
  }
  return nullptr;
}

}  // namespace testing_support
