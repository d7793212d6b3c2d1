#pragma once
// The hub's GET /metrics route: the machine's identity, the hub's own
// connections and build, and per service whether it answers, its device
// state and the counters its message host keeps in the device root. Built on
// demand by each scrape from what is already there (the services' counter
// blocks, the status the followers hold, the hub's counters); nothing is
// polled while nobody scrapes. Server thread only.
#include <map>
#include <memory>
#include <string>

#include "metrics/exposition.h"
#include "server/router.h"
#include "metrics/status_follower.h"

namespace atmhub::metrics {

inline constexpr const char* kMetricsPath = "/metrics";

struct Identity {
  std::string terminalId;  // the TerminalId setting, or the host name when it is empty
  std::string version;
  std::string revision;
  bool tls = false;
};

// The TerminalId setting under HKLM\SOFTWARE\ATM\XFS4IoT, or the host name
// when it is empty or missing.
std::string ReadTerminalId();

class HubMetrics {
 public:
  // Adds the /metrics route to `router` and counts the connections of the
  // WebSocket routes it already holds (add those first).
  HubMetrics(asio::io_context& io, Router& router, Identity identity);
  // Closes the followers' connections (at the hub's stop).
  void Stop();

  // One scrape's text.
  std::string Render(Format format);

 private:
  // Follows the services with an endpoint now; those seen before that no
  // longer have one stay (reported as not answering).
  void FollowServices();

  asio::io_context& io_;
  Identity identity_;
  // Every service seen, by name.
  std::map<std::string, std::shared_ptr<StatusFollower>> followers_;
};

}  // namespace atmhub::metrics
