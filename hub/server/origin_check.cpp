/*
 * Decides whether a browser's Origin header names the endpoint a connection came in on, and picks
 * the host to put in URIs for a client. Both jobs split their header with SplitHostPort and fall
 * back on or compare with UriHost, which writes the connection's local address. Nothing is looked
 * up by DNS and no state is kept.
 */
#include "server/origin_check.h"

#include <algorithm>
#include <cctype>

namespace atmhub {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Splits "host[:port]" / "[v6][:port]"; port -1 when absent. False when the
// port is not a number or the host is empty.
bool SplitHostPort(std::string_view text, std::string& host, int& port) {
  port = -1;
  std::string_view portText;
  bool hasPort = false;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    // The brackets stay in the host, so "[::1]:8443" gives "[::1]" and 8443, the form UriHost
    // produces.
    host = std::string(text.substr(0, close + 1));
    const std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    const auto colon = text.rfind(':');
    // Without a colon the count is npos, which takes the whole text.
    host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) {
      hasPort = true;
      portText = text.substr(colon + 1);
    }
  }
  if (host.empty()) return false;
  if (hasPort) {
    // Five digits at most keep std::stoi from throwing on overflow; 99999 still passes here but
    // equals no real port.
    if (portText.empty() || portText.size() > 5 ||
        !std::all_of(portText.begin(), portText.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return false;
    }
    port = std::stoi(std::string(portText));
  }
  return true;
}

bool PlainHostName(std::string_view host) {
  return !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
}

}  // namespace

std::string UriHost(const asio::ip::address& address) {
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    return "[" + v6.to_string() + "]";
  }
  return address.to_string();
}

bool OriginAllowed(std::string_view origin, const ConnectionInfo& connection) {
  const std::string scheme = connection.tls ? "https://" : "http://";
  const std::string text = Lower(origin);
  if (text.rfind(scheme, 0) != 0) return false;
  std::string host;
  int port = -1;
  if (!SplitHostPort(std::string_view(text).substr(scheme.size()), host, port)) return false;
  if (port < 0) port = connection.tls ? 443 : 80;
  if (port != connection.local.port()) return false;
  const auto& address = connection.local.address();
  if (host == UriHost(address)) return true;
  return host == "localhost" && address.is_loopback();
}

std::string PublicHost(std::string_view hostHeader, const ConnectionInfo& connection) {
  std::string host;
  int port = -1;
  // The port is parsed only to cut it off: "panel:8080" gives "panel". An empty header, a bad port
  // or a character outside the plain set falls through to the local address.
  if (SplitHostPort(hostHeader, host, port) && PlainHostName(host)) return host;
  return UriHost(connection.local.address());
}

}  // namespace atmhub
