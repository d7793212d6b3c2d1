#pragma once
// Clients that do what a well-behaved WebSocket client does not: a plain
// HTTP request with chosen headers, and a WebSocket client that sends and
// never reads.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace hub_testing {

struct HttpReply {
  int status = 0;  // 0 when the exchange failed or timed out
  std::map<std::string, std::string> headers;
};

// Sends GET `target` to 127.0.0.1:`port` with `headers` and reads the
// answer's head, giving up after `timeoutMs`.
HttpReply HttpExchange(std::uint16_t port, const std::string& target,
                       const std::map<std::string, std::string>& headers, int timeoutMs = 10000);

// How a TLS test client connects: the authorities it trusts, the
// certificate it shows (none when empty), and for a TLS 1.2 only client its
// cipher suites.
struct TlsClientSetup {
  std::string caFile;
  std::string certificateFile;
  std::string keyFile;
  std::string tls12Ciphers;
};

// GET `target` over TLS; the HTTP status, or 0 when the handshake (or the
// exchange) failed.
int TlsStatus(std::uint16_t port, const std::string& target, const TlsClientSetup& setup);

// The HTTP status of HttpExchange.
int HttpStatus(std::uint16_t port, const std::string& target, const std::map<std::string, std::string>& headers);

// Runs `work` on a thread of its own that has become user `uid` (group
// `gid`), so the sockets it opens belong to that user; the rest of the test
// stays as it is. False when the thread could not change its user (the test
// does not run as root).
bool RunAsUser(uid_t uid, gid_t gid, const std::function<void()>& work);

// The headers of a WebSocket upgrade request, with an Origin header when
// `origin` is not empty.
std::map<std::string, std::string> UpgradeHeaders(const std::string& origin = "");

// Opens a WebSocket to `target` and sends `message` again and again without
// ever reading, until the connection fails (true) or `seconds` have passed
// (false).
bool DroppedWhileSendingWithoutReading(std::uint16_t port, const std::string& target, const std::string& message,
                                       int seconds);

// A free TCP port on loopback.
std::uint16_t FreePort();

}  // namespace hub_testing
