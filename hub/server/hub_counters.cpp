/*
 * Holds the process's one HubCounters, built at its first use, and maps the status of a refused
 * upgrade to the reason it is counted under.
 */
#include "server/hub_counters.h"

namespace atmhub::metrics {

HubCounters& HubCounters::Instance() {
  static HubCounters counters;
  return counters;
}

std::optional<RefusalReason> ReasonFor(http::status status) {
  switch (status) {
    case http::status::forbidden:
      return RefusalReason::Forbidden;
    case http::status::service_unavailable:
      return RefusalReason::Unavailable;
    case http::status::not_found:
      return RefusalReason::NotFound;
    default:
      return std::nullopt;
  }
}

}  // namespace atmhub::metrics
