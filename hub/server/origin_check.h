#pragma once
// Browsers name the page that opens a WebSocket in its Origin header. Only a
// page served by the hub itself may drive the machine: the origin must be
// the hub's own scheme, address and port. Pure functions, thread-safe.
#include <string>
#include <string_view>

#include "server/server_types.h"

namespace atmhub {

// True when `origin` names the hub as reached on `connection`: http (https
// with TLS), the local address of the connection ("localhost" too when that
// is a loopback address) and the hub's port. Names resolved by DNS other
// than localhost are refused, so a page of another site cannot come in by
// pointing its name at the machine.
bool OriginAllowed(std::string_view origin, const ConnectionInfo& connection);

// The address text of `address` as a URI host: "127.0.0.1", "[::1]".
std::string UriHost(const asio::ip::address& address);

// The host a client should use in the URIs the hub hands it: the host of its
// Host header when that is a plain name or address, else the local address
// the client connected to.
std::string PublicHost(std::string_view hostHeader, const ConnectionInfo& connection);

}  // namespace atmhub
