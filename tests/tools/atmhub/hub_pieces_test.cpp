// The hub's pure pieces: the origin check, the port list, the routes, and
// the rules that decide whether the hub may serve its settings.
#include <gtest/gtest.h>

#include "hub_settings.h"
#include "origin_check.h"
#include "router.h"

namespace {

using namespace atmhub;

// Describes a connection without opening one: only the local endpoint and the TLS flag are set.
// The address must be numeric, as make_address throws on a host name.
ConnectionInfo Connection(const std::string& localAddress, std::uint16_t port, bool tls) {
  ConnectionInfo info;
  info.local = tcp::endpoint(asio::ip::make_address(localAddress), port);
  info.tls = tls;
  return info;
}

TEST(HubOrigin, OnlyTheHubsOwnAddressMayOpenAWebSocket) {
  // Each row is tried on port 5846. Scheme, host and port must all agree with the connection, and
  // letter case is ignored in scheme and host. The host is compared as a whole, so
  // 127.0.0.1.evil.example does not pass by its beginning, and an origin followed by a path is
  // refused.
  const struct {
    const char* origin;
    const char* local;
    bool tls;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:5846", "127.0.0.1", false, true},
      {"http://localhost:5846", "127.0.0.1", false, true},
      {"HTTP://LocalHost:5846", "127.0.0.1", false, true},
      {"http://[::1]:5846", "::1", false, true},
      {"http://192.0.2.7:5846", "192.0.2.7", false, true},
      {"https://127.0.0.1:5846", "127.0.0.1", true, true},
      {"http://127.0.0.1:5846", "127.0.0.1", true, false},   // wrong scheme for TLS
      {"https://127.0.0.1:5846", "127.0.0.1", false, false},
      {"http://127.0.0.1:5847", "127.0.0.1", false, false},  // another port, another page
      {"http://127.0.0.1", "127.0.0.1", false, false},       // port 80
      {"http://evil.example:5846", "127.0.0.1", false, false},
      {"http://localhost:5846", "192.0.2.7", false, false},  // localhost is not this address
      {"http://127.0.0.1.evil.example:5846", "127.0.0.1", false, false},
      {"null", "127.0.0.1", false, false},
      {"http://127.0.0.1:5846/path", "127.0.0.1", false, false},
      {"http://127.0.0.1:x", "127.0.0.1", false, false},
      {"", "127.0.0.1", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OriginAllowed(c.origin, Connection(c.local, 5846, c.tls)), c.allowed) << c.origin << " on " << c.local;
  }
  // An origin without a port stands for the default one, 80 for http and 443 for https. The first
  // of these is refused above because the connection there is on 5846.
  EXPECT_TRUE(OriginAllowed("http://127.0.0.1", Connection("127.0.0.1", 80, false)));
  EXPECT_TRUE(OriginAllowed("https://localhost", Connection("127.0.0.1", 443, true)));
}

TEST(HubOrigin, HandedOutHostFollowsTheHostHeaderWhenItIsPlain) {
  const auto connection = Connection("127.0.0.1", 5846, false);
  // The port is cut off, and an IPv6 host keeps its brackets so that a port can be appended again.
  EXPECT_EQ(PublicHost("atm-17.branch.example:5846", connection), "atm-17.branch.example");
  EXPECT_EQ(PublicHost("[::1]:5846", connection), "[::1]");
  EXPECT_EQ(PublicHost("", connection), "127.0.0.1");
  // A quote or slash is not plain host text, so the header is dropped and the connection's local
  // address is used instead.
  EXPECT_EQ(PublicHost("evil\"/x:5846", connection), "127.0.0.1");
  EXPECT_EQ(PublicHost("", Connection("::1", 5846, false)), "[::1]");
}

TEST(HubSettings, PortListsAndRanges) {
  // Ranges include both ends, so "5846-5848" gives three ports, and spaces around numbers are
  // ignored. 65535 is the highest port; 65536 must be refused and not wrap to 0 in 16 bits. A
  // descending range is refused, not swapped.
  const struct {
    const char* text;
    std::vector<std::uint16_t> ports;  // empty: refused
  } cases[] = {
      {"5846-5848", {5846, 5847, 5848}},
      {"80, 5846-5847", {80, 5846, 5847}},
      {"6000", {6000}},
      {" 6000 - 6001 ", {6000, 6001}},
      {"65535", {65535}},
      {"5848-5846", {}},
      {"0", {}},
      {"65536", {}},
      {"", {}},
      {"5846-", {}},
      {"58a6", {}},
      {"5846,,5847", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint16_t> ports;
    std::string error;
    EXPECT_EQ(ParsePorts(c.text, ports, error), !c.ports.empty()) << c.text;
    if (!c.ports.empty()) {
      EXPECT_EQ(ports, c.ports) << c.text;
    } else {
      // A refusal has to quote the text it refuses. What is left in the port list then is not
      // checked.
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
  }
}

TEST(HubSettings, PlainNetworkServingNeedsTlsOrConsent) {
  auto settings = [](const char* address, bool certificate, bool key, bool allowPlain) {
    HubSettings s;
    s.bindAddress = address;
    if (certificate) s.tlsCertificate = "/etc/atm/hub.pem";
    if (key) s.tlsPrivateKey = "/etc/atm/hub.key";
    s.allowPlainNetwork = allowPlain;
    return s;
  };
  // An empty result means that the hub may serve. The four accepted cases are loopback in its IPv4
  // and IPv6 forms, a network address with certificate and key, and a network address with plain
  // serving allowed.
  EXPECT_EQ(CheckServingRules(settings("127.0.0.1", false, false, false)), "");
  EXPECT_EQ(CheckServingRules(settings("::1", false, false, false)), "");
  EXPECT_EQ(CheckServingRules(settings("0.0.0.0", true, true, false)), "");
  EXPECT_EQ(CheckServingRules(settings("192.0.2.7", false, false, true)), "");
  for (const char* address : {"0.0.0.0", "192.0.2.7", "::"}) {
    const std::string refusal = CheckServingRules(settings(address, false, false, false));
    EXPECT_NE(refusal.find("AllowPlainNetwork"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(address), std::string::npos) << refusal;
  }
  // Half a TLS pair is refused even on loopback, where serving without TLS would be accepted.
  EXPECT_NE(CheckServingRules(settings("127.0.0.1", true, false, false)).find("together"), std::string::npos);
  EXPECT_NE(CheckServingRules(settings("127.0.0.1", false, true, false)).find("together"), std::string::npos);
}

TEST(HubRouter, LongestPrefixOnASegmentBoundary) {
  // The catch-all "/" is added between the two longer routes, so neither the first nor the last
  // route added may win merely by its position. The handlers are never called; the test looks only
  // at which one is found.
  Router router;
  router.AddWebSocketRoute("/xfs4iot/v1.0", [](const RouteRequest&, http::status&) { return nullptr; });
  router.AddHttpRoute("/", [](const RouteRequest& r) { return TextResponse(http::status::ok, r.request, ""); });
  router.AddWebSocketRoute("/live", [](const RouteRequest&, http::status&) { return nullptr; });
  // The rest is the path after the matched prefix: "/xfs4iot/v1.0/CardReader1/" leaves
  // "/CardReader1/", but "/index.html" under "/" leaves "index.html" without a slash.
  const struct {
    const char* path;
    bool webSocket;
    const char* rest;
  } cases[] = {
      {"/xfs4iot/v1.0", true, ""},
      {"/xfs4iot/v1.0/", true, "/"},
      {"/xfs4iot/v1.0/CardReader1/", true, "/CardReader1/"},
      {"/xfs4iot/v1.01", false, "xfs4iot/v1.01"},  // not a segment of the route: falls to "/"
      {"/live", true, ""},
      {"/index.html", false, "index.html"},
  };
  for (const auto& c : cases) {
    const auto match = router.Find(c.path);
    EXPECT_EQ(match.webSocket != nullptr, c.webSocket) << c.path;
    EXPECT_EQ(match.http != nullptr, !c.webSocket) << c.path;
    EXPECT_EQ(match.rest, c.rest) << c.path;
  }
  // Without a "/" route a path can match nothing, and both handlers are then null.
  Router empty;
  const auto none = empty.Find("/x");
  EXPECT_TRUE(none.webSocket == nullptr && none.http == nullptr);
}

}  // namespace
