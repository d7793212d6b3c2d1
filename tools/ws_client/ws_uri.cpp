/*
 * Splits a WebSocket URI into its TLS flag, host, port and target by cutting views of the text
 * from left to right: scheme, then authority, then the rest. The result is built in a local and
 * moved out at the end, so a refused text leaves the caller's value untouched.
 */
#include "ws_client/ws_uri.h"

#include <algorithm>
#include <cctype>

namespace ws_client {

// The match is case-sensitive, as it is in ParseWsUri.
bool LooksLikeWsUri(std::string_view text) { return text.rfind("ws://", 0) == 0 || text.rfind("wss://", 0) == 0; }

bool ParseWsUri(std::string_view text, WsUri& uri) {
  WsUri parsed;
  if (text.rfind("ws://", 0) == 0) {
    text.remove_prefix(5);
  } else if (text.rfind("wss://", 0) == 0) {
    parsed.tls = true;
    text.remove_prefix(6);
  } else {
    return false;
  }
  const auto slash = text.find_first_of("/?");
  std::string_view authority = text.substr(0, slash);
  if (slash != std::string_view::npos) parsed.target = std::string(text.substr(slash));
  if (parsed.target.front() == '?') parsed.target.insert(0, "/");
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view portText;
  // For "[::1]:8080" the host becomes "::1" and the port text "8080"; anything but a colon after
  // the bracket is refused.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    parsed.host = std::string(authority.substr(1, close - 1));
    const auto after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    if (!after.empty()) portText = after.substr(1);
    if (!after.empty() && portText.empty()) return false;
  } else {
    const auto colon = authority.find(':');
    parsed.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      // A colon with no port after it is refused, not taken as the default.
      if (portText.empty()) return false;
    }
  }
  if (parsed.host.empty()) return false;
  parsed.port = parsed.tls ? 443 : 80;
  if (!portText.empty()) {
    // At most five digits keeps the value within 99999, so std::stoi cannot throw; the range check
    // then refuses 0 and 65536.
    if (portText.size() > 5 ||
        !std::all_of(portText.begin(), portText.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return false;
    }
    const int port = std::stoi(std::string(portText));
    if (port < 1 || port > 65535) return false;
    parsed.port = static_cast<std::uint16_t>(port);
  }
  uri = std::move(parsed);
  return true;
}

}  // namespace ws_client
