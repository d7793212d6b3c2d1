#pragma once
// The stream types and limits the hub's web code shares.
#include <memory>
#include <string>

#include "beast/beast_names.h"

namespace atmhub {

using namespace beast_names;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// The largest WebSocket message a client may send; a longer one closes the
// connection with code 1009.
inline constexpr std::size_t kMaxMessageBytes = 2u * 1024 * 1024;
// Output a client may leave unread before it is dropped.
inline constexpr std::size_t kMaxQueuedBytes = 4u * 1024 * 1024;

// What a route knows of the connection a request came on.
struct ConnectionInfo {
  tcp::endpoint local;
  tcp::endpoint remote;
  bool tls = false;
  // Why every request on this connection is refused with 403 (a local user
  // who may not drive the machine); empty when the connection may go on.
  std::string refusal;
  // Held as long as the connection is open (over HTTP, then as a
  // WebSocket): it counts against the hub's connection cap.
  std::shared_ptr<void> slot;
};

// Adds the headers every response of the hub carries, refusals included:
// no content-type guessing, no framing by other pages.
template <class Message>
void AddSecurityHeaders(Message& message) {
  message.set("X-Content-Type-Options", "nosniff");
  message.set("X-Frame-Options", "DENY");
}

}  // namespace atmhub
