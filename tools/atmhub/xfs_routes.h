#pragma once
// The XFS4IoT paths of the hub: /xfs4iot/v1.0/ is the service publisher,
// /xfs4iot/v1.0/<ServiceName>/ (with or without the last '/') one service.
#include <cstdint>
#include <string>
#include <string_view>

#include "router.h"
#include "message.h"
#include "service_shares.h"
#include "service_watch.h"

namespace atmhub {

inline constexpr const char* kXfsPathPrefix = "/xfs4iot/v1.0";

// Whether `rest`, what follows kXfsPathPrefix, names the publisher.
inline bool IsPublisherPath(std::string_view rest) { return rest.empty() || rest == "/"; }

// "ws://host:port/xfs4iot/v1.0/" ("wss://" with TLS); `host` as in a URI.
std::string PublisherUri(bool tls, const std::string& host, std::uint16_t port);

// Adds the publisher and service routes. A service nobody listens for
// refuses the upgrade with 404; one that does not take the connection in
// time, or whose share of connections the hub's clients hold already, with
// 503. The references must outlive the router.
void AddXfsRoutes(Router& router, asio::io_context& io, ServiceWatch& watch, ServiceShares& shares,
                  xfs_host::UnsolicitedForm unsolicitedForm);

}  // namespace atmhub
