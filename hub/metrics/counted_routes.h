#pragma once
// Counts the hub's WebSocket connections for its metrics (hub_counters.h):
// open by route from the handler's creation to its OnClose, refusals of the
// routes by reason. Server thread only.
#include "server/router.h"

namespace atmhub::metrics {

// Wraps every WebSocket route of `router`. Call once, after the routes are
// added and before the server starts.
void CountWebSocketRoutes(Router& router);

}  // namespace atmhub::metrics
