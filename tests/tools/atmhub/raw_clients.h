#pragma once
// Clients that do what a well-behaved WebSocket client does not: a plain
// HTTP request with chosen headers, and a WebSocket client that sends and
// never reads.
#include <cstdint>
#include <map>
#include <string>

namespace hub_testing {

// Sends GET `target` to 127.0.0.1:`port` with `headers` and returns the
// HTTP status (0 when the exchange failed).
int HttpStatus(std::uint16_t port, const std::string& target, const std::map<std::string, std::string>& headers);

// The headers of a WebSocket upgrade request, with an Origin header when
// `origin` is not empty.
std::map<std::string, std::string> UpgradeHeaders(const std::string& origin = "");

// Opens a WebSocket to `target` with a tiny receive buffer and sends
// `message` again and again without ever reading, until the connection fails
// (true) or `seconds` have passed (false).
bool DroppedWhileSendingWithoutReading(std::uint16_t port, const std::string& target, const std::string& message,
                                       int seconds);

// A free TCP port on loopback.
std::uint16_t FreePort();

}  // namespace hub_testing
