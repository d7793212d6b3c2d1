#pragma once
// WebSocket URIs: ws://host[:port]/path and wss://... Pure, thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

namespace ws_client {

struct WsUri {
  bool tls = false;
  std::string host;  // without brackets for IPv6
  std::uint16_t port = 0;
  std::string target = "/";  // path and query
};

// False for anything that is not a ws:// or wss:// URI with a host; the
// port defaults to 80 (ws) or 443 (wss).
bool ParseWsUri(std::string_view text, WsUri& uri);

// True when `text` starts with ws:// or wss://.
bool LooksLikeWsUri(std::string_view text);

}  // namespace ws_client
