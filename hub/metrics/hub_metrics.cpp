/*
 * Answers GET /metrics by building the text anew for each scrape: the hub's identity, its own
 * connection counters, the status held by one follower per service, and the counter blocks of the
 * services. Followers are started by a scrape and live on between scrapes. Their answers are
 * handled by the io context after Render() has returned, so a newly followed service shows its
 * status in a later scrape.
 */
#include "metrics/hub_metrics.h"

#include <unistd.h>

#include <cmath>
#include <numeric>

#include "metrics/counted_routes.h"
#include "server/hub_counters.h"
#include "xfs_host/metrics_block.h"
#include "os/registry.h"
#include "os/text.h"
#include "xfs_host/endpoint.h"

namespace atmhub::metrics {

namespace {

using Snapshot = xfs_host::metrics::Snapshot;

std::string HostName() {
  // Zeroed, and one byte is held back from gethostname, so the name ends in a zero even when it
  // was cut, which POSIX does not promise.
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "unknown";
  return name;
}

// Writes one sample per known state, 1 for the current one and 0 for the rest: a device that is
// online gives one line with 1 and nine with 0. An unknown state is empty and writes nothing, so a
// service that reports no media has no media series.
void States(Exposition& out, const std::string& service, const std::vector<std::string_view>& states,
            const std::string& current) {
  if (current.empty()) return;
  for (const auto state : states) out.Sample("", {{"service", service}, {"state", std::string(state)}}, state == current);
}

// Walks the services once per family rather than once in all, because the formats want the samples
// of a family together behind its head.
void CommandFamilies(Exposition& out, const std::map<std::string, Snapshot>& snapshots) {
  namespace block = xfs_host::metrics;
  out.Counter("atm_commands", "Commands completed by the service, from any client, by completion code.");
  for (const auto& [service, snapshot] : snapshots) {
    for (const auto& command : snapshot.commands) {
      for (std::size_t c = 0; c < block::kCompletionCodes.size(); ++c) {
        // Success is always listed, so a rate has a series from the start;
        // other codes once they occur.
        if (c != 0 && command.completions[c] == 0) continue;
        out.Sample("_total",
                   {{"service", service}, {"command", command.name}, {"code", std::string(block::kCompletionCodes[c])}},
                   static_cast<double>(command.completions[c]));
      }
    }
  }
  out.Histogram("atm_command_duration_seconds", "Time from a command's arrival to its completion.");
  for (const auto& [service, snapshot] : snapshots) {
    for (const auto& command : snapshot.commands) {
      // Summed from the buckets instead of taken from a separate total, so _count always equals
      // the +Inf bucket.
      const std::uint64_t count = std::accumulate(command.buckets.begin(), command.buckets.end(), std::uint64_t{0});
      if (count == 0) continue;
      std::uint64_t cumulative = 0;
      // Each stored bucket counts only its own range, while the format wants running totals: 2, 0,
      // 3 is written as 2, 2, 5.
      for (std::size_t b = 0; b < command.buckets.size(); ++b) {
        cumulative += command.buckets[b];
        // The bucket behind the last bound has no upper limit and gets +Inf.
        const double bound = b < block::kDurationBounds.size() ? block::kDurationBounds[b] : INFINITY;
        out.Sample("_bucket", {{"service", service}, {"command", command.name}, {"le", Number(bound)}},
                   static_cast<double>(cumulative));
      }
      out.Sample("_sum", {{"service", service}, {"command", command.name}}, command.durationSeconds);
      out.Sample("_count", {{"service", service}, {"command", command.name}}, static_cast<double>(count));
    }
  }
  out.Counter("atm_unsolicited_events", "Unsolicited events the service sent to its clients.");
  for (const auto& [service, snapshot] : snapshots) {
    for (const auto& event : snapshot.events) {
      out.Sample("_total", {{"service", service}, {"event", event.name}}, static_cast<double>(event.count));
    }
  }
}

}  // namespace

// A key that does not open, a value that cannot be read and an empty value all lead to the host
// name. main reads it once at start, so a changed setting shows after a restart.
std::string ReadTerminalId() {
  os::RegKey key;
  std::wstring value;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\XFS4IoT", false, key) == os::RegStatus::Ok &&
      key.GetString(L"TerminalId", value) == os::RegStatus::Ok && !value.empty()) {
    return os::WideToUtf8(value);
  }
  return HostName();
}

// The route's handler captures this, so the object must outlive the serving of requests. In main
// it is declared before the server and therefore destroyed after it.
HubMetrics::HubMetrics(asio::io_context& io, Router& router, Identity identity)
    : io_(io), identity_(std::move(identity)) {
  CountWebSocketRoutes(router);
  router.AddHttpRoute(kMetricsPath, [this](const RouteRequest& request) -> Response {
    if (!request.rest.empty() && request.rest != "/") {
      return TextResponse(http::status::not_found, request.request, "nothing here");
    }
    if (request.request.method() != http::verb::get) {
      auto response = TextResponse(http::status::method_not_allowed, request.request, "metrics take GET only");
      // HTTP requires a 405 answer to name the allowed methods.
      response.set(http::field::allow, "GET");
      return response;
    }
    const auto accept = request.request.find(http::field::accept);
    // A missing Accept header becomes an empty view, which selects the Text format.
    const Format format = FormatFor(accept == request.request.end()
                                        ? std::string_view()
                                        : std::string_view(accept->value().data(), accept->value().size()));
    Response response{http::status::ok, request.request.version()};
    response.set(http::field::content_type, ContentType(format));
    response.keep_alive(request.request.keep_alive());
    response.body() = Render(format);
    // Sets the length from the body, so it has to come after the body is filled in.
    response.prepare_payload();
    return response;
  });
}

// Closes the connections but keeps the followers in the map. A later Render() would start them
// again, which is why main stops the server first.
void HubMetrics::Stop() {
  for (auto& [service, follower] : followers_) follower->Stop();
}

void HubMetrics::FollowServices() {
  for (const auto& service : xfs_host::EndpointNames()) {
    // A name seen for the first time yields a null pointer, filled in below. The follower must be
    // owned by a shared_ptr because its callbacks use shared_from_this().
    auto& follower = followers_[service];
    if (!follower) follower = std::make_shared<StatusFollower>(io_, service);
  }
  // Covers the followers from earlier scrapes too: a connected one returns at once, a lost one
  // tries again, so a restarted service is picked up here.
  for (auto& [service, follower] : followers_) follower->Start();
}

std::string HubMetrics::Render(Format format) {
  Exposition out(format);
  out.Info("atm_machine", "The machine this hub serves; terminal_id is its TerminalId setting or host name.");
  out.Sample("_info", {{"terminal_id", identity_.terminalId}}, 1);
  out.Info("atm_hub_build", "The hub's version and the revision it was built from.");
  out.Sample("_info", {{"version", identity_.version}, {"revision", identity_.revision}}, 1);
  out.Gauge("atm_hub_tls_enabled", "1 when the hub serves TLS only, 0 for plain connections.");
  out.Sample("", {}, identity_.tls ? 1 : 0);

  const auto& counters = HubCounters::Instance();
  out.Gauge("atm_hub_open_connections", "WebSocket connections open now, by route.");
  // The position in the name list is cast to the enum, so the names must stand in the order of the
  // enumerators. The same holds for the refusal reasons below.
  for (std::size_t i = 0; i < kConnectionRouteNames.size(); ++i) {
    out.Sample("", {{"route", std::string(kConnectionRouteNames[i])}},
               static_cast<double>(counters.Open(static_cast<ConnectionRoute>(i))));
  }
  out.Counter("atm_hub_refused_connections", "Connections and upgrades the hub refused, by reason.");
  for (std::size_t i = 0; i < kRefusalReasonNames.size(); ++i) {
    out.Sample("_total", {{"reason", std::string(kRefusalReasonNames[i])}},
               static_cast<double>(counters.RefusedCount(static_cast<RefusalReason>(i))));
  }

  // Must come before the first family that loops over followers_, so that a new service appears in
  // this scrape.
  FollowServices();
  out.Gauge("atm_service_up", "1 when the service's endpoint answered Common.Status, 0 when it does not answer.");
  for (const auto& [service, follower] : followers_) out.Sample("", {{"service", service}}, follower->view().answering);
  out.Gauge("atm_device_state", "The service's device state (common.device): 1 for the current state.");
  for (const auto& [service, follower] : followers_) States(out, service, DeviceStates(), follower->view().device);
  out.Gauge("atm_card_reader_media_state", "The card reader's media state: 1 for the current state.");
  for (const auto& [service, follower] : followers_) States(out, service, MediaStates(), follower->view().media);
  out.Gauge("atm_card_reader_chip_power_state", "The card reader's chip power state: 1 for the current state.");
  for (const auto& [service, follower] : followers_) {
    States(out, service, ChipPowerStates(), follower->view().chipPower);
  }

  // Each block is read once, so the command and event families of a service come from the same
  // reading. A service whose block cannot be read is left out, while one that no longer answers
  // keeps its counters as long as the read succeeds.
  std::map<std::string, Snapshot> snapshots;
  for (const auto& [service, follower] : followers_) {
    Snapshot snapshot;
    if (xfs_host::metrics::ReadSnapshot(service, snapshot)) snapshots.emplace(service, std::move(snapshot));
  }
  CommandFamilies(out, snapshots);
  return out.TakeText();
}

}  // namespace atmhub::metrics
