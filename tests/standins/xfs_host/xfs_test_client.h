#pragma once
// A test client of a service endpoint that speaks JSON messages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client.h"

namespace testing_support {

class XfsTestClient {
 public:
  // Connects to the endpoint of `service` in the current device root,
  // retrying while the service starts (up to waitMs).
  bool Connect(const std::string& service, int waitMs = 15000);
  bool SendLine(const std::string& line) { return client_.Send(line); }
  // Sends a command at the version the services accept it; a timeout of 0
  // is left out of the header.
  bool SendCommand(const std::string& name, std::int64_t requestId,
                   const nlohmann::json& payload = nlohmann::json::object(), std::uint64_t timeoutMs = 0);
  // The next message, or nothing after waitMs or when the service closed.
  std::optional<nlohmann::json> Next(int waitMs = 10000);
  // Messages up to and including the completion of `requestId`; messages of
  // other requests that arrive meanwhile are included too, in order.
  std::vector<nlohmann::json> UntilCompletion(std::int64_t requestId, int waitMs = 10000);
  // The next message named `name`, skipping others; null json when none
  // comes within waitMs of the one before it.
  nlohmann::json NextNamed(const std::string& name, int waitMs = 10000);
  bool closed() const { return client_.closed(); }
  void Close() { client_.Close(); }

 private:
  xfs_host::Client client_;
};

// Header fields of a message.
std::string TypeOf(const nlohmann::json& message);
std::int64_t RequestIdOf(const nlohmann::json& message);
// The completion of `requestId` among `messages` (null json when absent).
nlohmann::json CompletionOf(const std::vector<nlohmann::json>& messages, std::int64_t requestId);

}  // namespace testing_support
