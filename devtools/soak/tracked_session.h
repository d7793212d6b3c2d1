#pragma once
// A soak client of one service: every command it sends and every message it
// reads goes into the service's ledger. Used from one thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "command_ledger.h"
#include "sim_machine/xfs_session.h"

namespace soak {

class TrackedSession {
 public:
  TrackedSession(std::string service, CommandLedger& ledger) : service_(std::move(service)), ledger_(ledger) {}

  bool Connect() { return session_.Connect(service_, 10000); }
  // Sends a command; its request id, or 0 when the connection failed.
  std::int64_t Send(const std::string& name, const nlohmann::json& payload = nlohmann::json::object(),
                    std::uint64_t timeoutMs = 0);
  // Reads until `requestId` completed; its completion, or nothing when no
  // message came for waitMs.
  std::optional<nlohmann::json> Completion(std::int64_t requestId, int waitMs = 30000);
  // The completion code of `requestId` ("" when it did not come).
  std::string CompletionCode(std::int64_t requestId, int waitMs = 30000);
  // Reads until an event `name` arrives; false when none came for waitMs.
  bool Event(const std::string& name, int waitMs);
  // Reads what arrives within waitMs, so a late message still counts.
  void Drain(int waitMs);

 private:
  std::optional<bench::Message> Next(int waitMs);

  std::string service_;
  CommandLedger& ledger_;
  bench::XfsSession session_;
  std::map<std::int64_t, nlohmann::json> completions_;  // read, not yet asked for
};

}  // namespace soak
