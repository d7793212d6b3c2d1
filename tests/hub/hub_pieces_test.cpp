// The hub's pure pieces: the origin check, the port list, the routes, the
// rules that decide whether the hub may serve its settings, who is at the
// other end of a loopback connection, and the share of a service.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <sstream>

#include "server/hub_settings.h"
#include "server/origin_check.h"
#include "server/peer_identity.h"
#include "server/router.h"
#include "xfs4iot/service_shares.h"

namespace {

using namespace atmhub;

// Only the local endpoint and the TLS flag are filled in, which is all that the origin and host
// cases below vary. make_address throws on text that is no IP literal, so a name such as localhost
// can't be passed as localAddress.
ConnectionInfo Connection(const std::string& localAddress, std::uint16_t port, bool tls) {
  ConnectionInfo info;
  info.local = tcp::endpoint(asio::ip::make_address(localAddress), port);
  info.tls = tls;
  return info;
}

// An origin passes when its scheme agrees with the TLS flag, its host stands for the local address
// the client reached, and its port is the local port. Scheme and host are compared without regard
// to case. A path after the port, a port that is no number, the text "null" and an empty origin
// are refused.
TEST(HubOrigin, OnlyTheHubsOwnAddressMayOpenAWebSocket) {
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
  EXPECT_TRUE(OriginAllowed("http://127.0.0.1", Connection("127.0.0.1", 80, false)));
  EXPECT_TRUE(OriginAllowed("https://localhost", Connection("127.0.0.1", 443, true)));
}

// The port is cut off the Host header and the name kept if it is plain; otherwise the address the
// connection arrived at takes its place.
TEST(HubOrigin, HandedOutHostFollowsTheHostHeaderWhenItIsPlain) {
  const auto connection = Connection("127.0.0.1", 5846, false);
  EXPECT_EQ(PublicHost("atm-17.branch.example:5846", connection), "atm-17.branch.example");
  EXPECT_EQ(PublicHost("[::1]:5846", connection), "[::1]");
  EXPECT_EQ(PublicHost("", connection), "127.0.0.1");
  // A quote and a slash can't stand in the host part of a URI, so the whole header is set aside
  // rather than cleaned up.
  EXPECT_EQ(PublicHost("evil\"/x:5846", connection), "127.0.0.1");
  // An IPv6 address gets brackets, which keep its own colons apart from the one before a port.
  EXPECT_EQ(PublicHost("", Connection("::1", 5846, false)), "[::1]");
}

// Ranges include both ends and blanks around numbers are ignored, so " 6000 - 6001 " gives 6000
// and 6001. One bad item refuses the whole list: an empty item between commas, a reversed range,
// an open range, or a port outside 1 to 65535.
TEST(HubSettings, PortListsAndRanges) {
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
    // Fresh for each row, so ports from an earlier row can't take part in the comparison.
    std::vector<std::uint16_t> ports;
    std::string error;
    EXPECT_EQ(ParsePorts(c.text, ports, error), !c.ports.empty()) << c.text;
    if (!c.ports.empty()) {
      // The order counts too: "80, 5846-5847" must give 80, 5846, 5847. What a refused list leaves
      // in `ports` is not checked.
      EXPECT_EQ(ports, c.ports) << c.text;
    } else {
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
  }
}

// CheckServingRules returns an empty string when the hub may serve and the reason when it may not.
// A loopback address needs nothing more; any other address here needs certificate, key and client
// CA together, or AllowPlainNetwork.
TEST(HubSettings, NetworkServingNeedsTlsWithClientCertificatesOrConsent) {
  // A flag left false keeps that field's default in HubSettings. `clientCa` comes last with a
  // default, so only the cases about client certificates name it.
  auto settings = [](const char* address, bool certificate, bool key, bool allowPlain, bool clientCa = false) {
    HubSettings s;
    s.bindAddress = address;
    if (certificate) s.tlsCertificate = "/etc/atm/hub.pem";
    if (key) s.tlsPrivateKey = "/etc/atm/hub.key";
    if (clientCa) s.tlsClientCa = "/etc/atm/clients.pem";
    s.allowPlainNetwork = allowPlain;
    return s;
  };
  EXPECT_EQ(CheckServingRules(settings("127.0.0.1", false, false, false)), "");
  EXPECT_EQ(CheckServingRules(settings("::1", false, false, false)), "");
  EXPECT_EQ(CheckServingRules(settings("0.0.0.0", true, true, false, true)), "");
  EXPECT_EQ(CheckServingRules(settings("192.0.2.7", false, false, true)), "");
  // A certificate and key without a client CA are refused just as plain serving is, because TLS
  // alone does not tell the hub who the client is. Each refusal must name both ways out and the
  // address that caused it.
  for (const char* address : {"0.0.0.0", "192.0.2.7", "::"}) {
    for (const bool withTls : {false, true}) {
      const std::string refusal = CheckServingRules(settings(address, withTls, withTls, false));
      EXPECT_NE(refusal.find("TlsClientCa"), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("AllowPlainNetwork"), std::string::npos) << refusal;
      EXPECT_NE(refusal.find(address), std::string::npos) << refusal;
    }
  }
  // Incomplete TLS settings are refused on loopback as well, where serving without TLS would have
  // been allowed.
  EXPECT_NE(CheckServingRules(settings("127.0.0.1", false, false, false, true)).find("TlsClientCa needs"),
            std::string::npos);
  EXPECT_NE(CheckServingRules(settings("127.0.0.1", true, false, false)).find("together"), std::string::npos);
  EXPECT_NE(CheckServingRules(settings("127.0.0.1", false, true, false)).find("together"), std::string::npos);
}

// "/live" is added after "/", which also fits that path, so a router that took the first fitting
// route would fail here. The handlers are never run; Find only looks them up.
TEST(HubRouter, LongestPrefixOnASegmentBoundary) {
  Router router;
  router.AddWebSocketRoute("/xfs4iot/v1.0", [](const RouteRequest&, http::status&) { return nullptr; });
  router.AddHttpRoute("/", [](const RouteRequest& r) { return TextResponse(http::status::ok, r.request, ""); });
  router.AddWebSocketRoute("/live", [](const RouteRequest&, http::status&) { return nullptr; });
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
  // `rest` is what follows the route's own text. The route "/" uses up the leading slash, so
  // "/index.html" leaves "index.html", while "/xfs4iot/v1.0" leaves "/CardReader1/" with its
  // slash.
  for (const auto& c : cases) {
    const auto match = router.Find(c.path);
    // A match carries exactly one of the two handlers, which tells the caller what kind of route
    // it found.
    EXPECT_EQ(match.webSocket != nullptr, c.webSocket) << c.path;
    EXPECT_EQ(match.http != nullptr, !c.webSocket) << c.path;
    EXPECT_EQ(match.rest, c.rest) << c.path;
  }
  // Without a fitting route both handlers are null, so a caller must check them before use.
  Router empty;
  const auto none = empty.Find("/x");
  EXPECT_TRUE(none.webSocket == nullptr && none.http == nullptr);
}

}  // namespace

namespace {

// A loopback connection of this process, seen from both ends.
TEST(HubPeerIdentity, TheKernelNamesTheOwnerOfTheOtherEnd) {
  // One thread is enough: the kernel completes the connect against the listening socket before
  // accept is called. Port 0 lets the kernel pick a free port.
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  tcp::socket served = acceptor.accept();
  // The arguments are the served socket's local and remote ends, in that order; the answer is the
  // owner of the remote one.
  const auto uid = LoopbackPeerUid(served.local_endpoint(), served.remote_endpoint());
  ASSERT_TRUE(uid.has_value());
  EXPECT_EQ(*uid, geteuid());
  // A connection of no socket here: nobody to name.
  EXPECT_FALSE(LoopbackPeerUid(served.local_endpoint(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 1)));
}

TEST(HubPeerIdentity, ReadsTheKernelTables) {
  // `local` is the hub's end and `remote` the client's. The row wanted is the client's own socket,
  // where the two stand the other way round: 9C40 as local address and 16D6 as remote.
  const auto local = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 5846);
  const auto remote = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 40000);
  // 127.0.0.1 is 0100007F as the kernel prints it; 5846 is 16D6, 40000 9C40.
  const std::string heading =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  // The first table holds the listener, the client's end and the hub's end of one connection. Only
  // the middle row fits, so the answer is 1001 and not the hub's 1000. In the last table 9C41 is
  // port 40001, another client.
  const struct {
    std::string rows;
    std::optional<uid_t> uid;
  } cases[] = {
      {"   0: 0100007F:16D6 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1\n"
       "   1: 0100007F:9C40 0100007F:16D6 01 00000000:00000000 00:00000000 00000000  1001        0 2\n"
       "   2: 0100007F:16D6 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 3\n",
       1001},
      // A peer that closed already (here in TIME_WAIT, where the kernel
      // shows uid 0) names nobody.
      {"   0: 0100007F:9C40 0100007F:16D6 06 00000000:00000000 03:00000000 00000000     0        0 0\n", std::nullopt},
      {"   0: 0100007F:9C41 0100007F:16D6 01 00000000:00000000 00:00000000 00000000  1001        0 2\n", std::nullopt},
  };
  for (const auto& c : cases) {
    std::istringstream table(heading + c.rows);
    EXPECT_EQ(FindPeerUid(table, false, local, remote), c.uid) << c.rows;
  }
  // The same peer in the IPv6 table, as an IPv4-mapped address.
  std::istringstream table6(
      heading +
      "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:16D6 01 00000000:00000000 "
      "00:00000000 00000000  1002        0 4\n");
  // The endpoints are still plain IPv4; the lookup has to match them to the mapped form, whose
  // last eight digits are the same 0100007F.
  EXPECT_EQ(FindPeerUid(table6, true, local, remote), std::optional<uid_t>(1002));
}

// The share of 2 is counted for each service name, so Reader1 being full leaves Reader2 open. A
// refused Take gives an empty ticket.
TEST(HubServiceShares, ATicketPerClientUpToTheShare) {
  ServiceShares shares(2);
  auto first = shares.Take("Reader1");
  auto second = shares.Take("Reader1");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(shares.Take("Reader1"));
  EXPECT_TRUE(shares.Take("Reader2"));
  // Letting go of a ticket returns its place: held drops from 2 to 1 and the next Take succeeds.
  first.reset();
  EXPECT_EQ(shares.held("Reader1"), 1u);
  EXPECT_TRUE(shares.Take("Reader1"));
}

}  // namespace
