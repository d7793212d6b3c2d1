/*
 * Sends commands to one service and enters each of them, and each acknowledgement and completion
 * read back, in the ledger. All reading passes through Next(), which files completions by request
 * id, so a wait for one command or event keeps the completions that arrive for others.
 */
#include "tracked_session.h"

namespace soak {

using nlohmann::json;

std::int64_t TrackedSession::Send(const std::string& name, const json& payload, std::uint64_t timeoutMs) {
  const std::int64_t id = ledger_.NextId();
  // Entered before the send, so the id is known before an answer can be read, and also when the
  // send fails.
  ledger_.Sent(id, name);
  if (!session_.Send(name, id, payload, timeoutMs)) return 0;
  return id;
}

std::optional<bench::Message> TrackedSession::Next(int waitMs) {
  auto message = session_.Next(waitMs);
  if (!message) return std::nullopt;
  const std::string type = message->Type();
  if (type == "acknowledge") {
    ledger_.Acknowledged(message->RequestId(), message->json["header"].value("status", ""));
  } else if (type == "completion") {
    ledger_.Completed(message->RequestId(), message->CompletionCode());
    completions_[message->RequestId()] = message->json;
  }
  return message;
}

std::optional<json> TrackedSession::Completion(std::int64_t requestId, int waitMs) {
  for (;;) {
    auto it = completions_.find(requestId);
    if (it != completions_.end()) {
      json completion = std::move(it->second);
      completions_.erase(it);
      return completion;
    }
    // waitMs bounds each silence, not the whole wait: with 30000, a message every 20 s keeps the
    // loop going. Id 0, a failed Send(), gives up at once.
    if (requestId == 0 || !Next(waitMs)) return std::nullopt;
  }
}

std::string TrackedSession::CompletionCode(std::int64_t requestId, int waitMs) {
  const auto completion = Completion(requestId, waitMs);
  return completion ? completion->value("header", json::object()).value("completionCode", "") : "";
}

bool TrackedSession::Event(const std::string& name, int waitMs) {
  while (auto message = Next(waitMs)) {
    if (message->Type() == "event" && message->Name() == name) return true;
  }
  return false;
}

void TrackedSession::Drain(int waitMs) {
  while (Next(waitMs)) {
  }
  completions_.clear();
}

}  // namespace soak
