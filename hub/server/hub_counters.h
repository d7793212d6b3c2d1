#pragma once
// The hub's own connection counts for its metrics: WebSocket connections open
// now, by route, and connections refused since start, by reason. One per
// process; the counting points (the route wrapper of counted_routes.h, the
// server's refusals) call it from the server's thread, the metrics route
// reads it there too (the counters are atomic all the same, so a refusal
// counted on another thread is safe).
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "server/server_types.h"

namespace atmhub::metrics {

enum class ConnectionRoute { Publisher, Service, Panel };
inline constexpr std::array<std::string_view, 3> kConnectionRouteNames = {"publisher", "service", "panel"};

// forbidden: 403 (not an allowed user, another origin); unavailable: 503 (a
// service not answering, its share of connections taken); over_cap: the
// hub's connection limit; bad_certificate: a failed TLS handshake (no
// accepted client certificate, or no TLS at all); not_found: a WebSocket
// upgrade to no such service.
enum class RefusalReason { Forbidden, Unavailable, OverCap, BadCertificate, NotFound };
inline constexpr std::array<std::string_view, 5> kRefusalReasonNames = {"forbidden", "unavailable", "over_cap",
                                                                        "bad_certificate", "not_found"};

class HubCounters {
 public:
  static HubCounters& Instance();

  void Opened(ConnectionRoute route) { open_[Index(route)].fetch_add(1, std::memory_order_relaxed); }
  void Closed(ConnectionRoute route) { open_[Index(route)].fetch_sub(1, std::memory_order_relaxed); }
  void Refused(RefusalReason reason) { refused_[Index(reason)].fetch_add(1, std::memory_order_relaxed); }

  std::int64_t Open(ConnectionRoute route) const { return open_[Index(route)].load(std::memory_order_relaxed); }
  std::uint64_t RefusedCount(RefusalReason reason) const {
    return refused_[Index(reason)].load(std::memory_order_relaxed);
  }

 private:
  template <class E>
  static std::size_t Index(E value) {
    return static_cast<std::size_t>(value);
  }
  std::array<std::atomic<std::int64_t>, kConnectionRouteNames.size()> open_{};
  std::array<std::atomic<std::uint64_t>, kRefusalReasonNames.size()> refused_{};
};

// One refusal, for the server's refusal points.
inline void CountRefusal(RefusalReason reason) { HubCounters::Instance().Refused(reason); }

// The refusal reason of an upgrade answered with `status` (403, 503, 404), or
// none for another status.
std::optional<RefusalReason> ReasonFor(http::status status);

}  // namespace atmhub::metrics
