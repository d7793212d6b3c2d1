#pragma once
// The XFS4IoT routes of the hub (paths: see hub_address.h).
#include "state/hub_address.h"
#include "server/router.h"
#include "xfs_host/message.h"
#include "xfs4iot/service_shares.h"
#include "xfs4iot/service_watch.h"

namespace atmhub {

// Adds the publisher and service routes. A service nobody listens for
// refuses the upgrade with 404; one that does not take the connection in
// time, or whose share of connections the hub's clients hold already, with
// 503. The references must outlive the router.
void AddXfsRoutes(Router& router, asio::io_context& io, ServiceWatch& watch, ServiceShares& shares,
                  xfs_host::UnsolicitedForm unsolicitedForm);

}  // namespace atmhub
