// atmhub as a program, against the fake card reader service: discovery as
// services come and go, the bridge to a service, refusals, limits, TLS and
// stopping.
#include <signal.h>

#include <chrono>
#include <thread>

#include "hub_fixture.h"
#include "raw_clients.h"
#include "test_certificate.h"

namespace hub_testing {
namespace {

using nlohmann::json;
using testing_support::BinPath;
using testing_support::RunProgram;
using ws_client::ReadResult;
using ws_client::WebSocketClient;

// The next unsolicited ServiceDetailEvent, or null.
json NextServiceDetail(WebSocketClient& client) {
  // Messages of other kinds are read and dropped, so call this only when no answer still needed is
  // on its way. The ten seconds apply to each read, not to the whole wait.
  std::string text;
  while (client.Read(text, 10000) == ReadResult::Message) {
    json message = json::parse(text);
    // On a message without a name, operator[] yields null, which is unequal to the text, so that
    // message is passed over.
    if (message["header"]["name"] == "ServicePublisher.ServiceDetailEvent") return message;
  }
  return nullptr;
}

// The publisher client connects before the service starts, so the arrival has to reach it as an
// event and not merely in a later answer.
TEST_F(HubTest, PublisherFollowsAServiceComingAndGoing) {
  StartHub();
  WebSocketClient publisher;
  ConnectPublisher(publisher);
  EXPECT_TRUE(GetServices(publisher, 1).empty());

  StartService("Reader1");
  const std::string uri = LoopbackUri(port, "/xfs4iot/v1.0/Reader1/");
  const json started = NextServiceDetail(publisher);
  ASSERT_FALSE(started.is_null());
  EXPECT_EQ(started["header"]["type"], "unsolicited");
  // No command asked for this message, so there is no request it could refer to.
  EXPECT_FALSE(started["header"].contains("requestId"));
  EXPECT_EQ(ServiceUris(started), std::vector<std::string>{uri});
  EXPECT_EQ(GetServices(publisher, 2), std::vector<std::string>{uri});

  // The URI as handed out, and without its last slash, reach the service.
  for (const std::string& target : {uri, uri.substr(0, uri.size() - 1)}) {
    WebSocketClient client;
    ASSERT_TRUE(client.Connect(target)) << client.error();
    ASSERT_TRUE(client.Send(CommandText("Common.Status", 7)));
    std::vector<json> seen;
    // Messages up to the completion are collected in `seen`; the acknowledge precedes the
    // completion, so it is the first of them.
    const json completion = ReadCompletion(client, 7, &seen);
    EXPECT_EQ(completion["payload"]["common"]["device"], "online") << completion;
    EXPECT_EQ(seen.front()["header"]["type"], "acknowledge");
  }

  EXPECT_EQ(service.Stop(), 0);
  // Reader1 was the only service, so the event for its end carries an empty list.
  const json stopped = NextServiceDetail(publisher);
  ASSERT_FALSE(stopped.is_null());
  EXPECT_TRUE(ServiceUris(stopped).empty());
  WebSocketClient late;
  // The URI that worked before now leads to no service. The upgrade is refused with 404, which the
  // client passes on in its error text.
  EXPECT_FALSE(late.Connect(uri));
  EXPECT_NE(late.error().find("404"), std::string::npos) << late.error();
}

// Through the hub as on the local endpoint: a name that is not
// "Interface.Command" is a malformed message, and the connection goes on.
TEST_F(HubTest, MalformedCommandNamesAreRefusedThroughTheBridge) {
  StartHub();
  StartService("Reader1");
  WebSocketClient client;
  ASSERT_TRUE(client.Connect(LoopbackUri(port, "/xfs4iot/v1.0/Reader1/"))) << client.error();
  // The names have no dot, one dot too many, and a dot with nothing on either side.
  for (const char* name : {"Status", "Common.Status.X", "."}) {
    SCOPED_TRACE(name);
    // Starting from a valid command leaves the name as the only thing wrong with it.
    json command = json::parse(CommandText("Common.Status", 3));
    command["header"]["name"] = name;
    ASSERT_TRUE(client.Send(command.dump()));
    std::string text;
    // The message is read directly, since ReadCompletion would wait for a completion and here the
    // acknowledge itself carries the refusal.
    ASSERT_EQ(client.Read(text, 10000), ReadResult::Message);
    const json ack = json::parse(text);
    EXPECT_EQ(ack["header"]["type"], "acknowledge");
    EXPECT_EQ(ack["header"].value("status", ""), "invalidMessage") << text;
  }
  ASSERT_TRUE(client.Send(CommandText("Common.Status", 4)));
  EXPECT_EQ(ReadCompletion(client, 4)["header"]["completionCode"], "success");
}

// Without upgrade headers a WebSocket path answers 400 and an unknown path 404. With them, a known
// path answers 101, a path that names no service 404, and a foreign origin 403. The right port
// does not help a foreign host, nor does the right host help an https origin while the hub serves
// plain.
TEST_F(HubTest, RefusalsOfPlainHttpUnknownPathsAndMissingServices) {
  StartService("Reader1");
  StartHub();
  const auto upgrade = UpgradeHeaders();
  const auto withOrigin = [](const std::string& origin) { return UpgradeHeaders(origin); };
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  const struct {
    std::string target;
    std::map<std::string, std::string> headers;
    int status;
  } cases[] = {
      {"/xfs4iot/v1.0/", {}, 400},
      {"/xfs4iot/v1.0/Reader1/", {}, 400},
      {"/xfs4iot/v1.0/Reader1", {}, 400},
      {"/elsewhere", {}, 404},
      {"/elsewhere", upgrade, 404},
      {"/xfs4iot/v1.0/Nobody/", upgrade, 404},
      {"/xfs4iot/v1.0/../registry.db", upgrade, 404},
      {"/xfs4iot/v1.0/Reader1/deeper/", upgrade, 404},
      {"/xfs4iot/v1.0/Reader1/", upgrade, 101},
      {"/xfs4iot/v1.0/Reader1/", withOrigin(own), 101},
      {"/xfs4iot/v1.0/", withOrigin("http://localhost:" + std::to_string(port)), 101},
      {"/xfs4iot/v1.0/Reader1/", withOrigin("http://evil.example"), 403},
      {"/xfs4iot/v1.0/", withOrigin("http://evil.example:" + std::to_string(port)), 403},
      {"/xfs4iot/v1.0/", withOrigin("https://127.0.0.1:" + std::to_string(port)), 403},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpStatus(port, c.target, c.headers), c.status) << c.target;
}

TEST_F(HubTest, MessageSizeLimit) {
  StartHub();
  WebSocketClient client;
  ConnectPublisher(client);
  // Just under 2 MiB: an ordinary command with padding is answered.
  json padded = json::parse(CommandText("ServicePublisher.GetServices", 1));
  // 2 MiB is 2097152 bytes and the padding takes 2096952, which leaves 200 for the command around
  // it. The next check fails if the command ever outgrows that room.
  padded["padding"] = std::string(2 * 1024 * 1024 - 200, 'x');
  ASSERT_LT(padded.dump().size(), 2u * 1024 * 1024);
  ASSERT_TRUE(client.Send(padded.dump()));
  EXPECT_EQ(ReadCompletion(client, 1)["header"]["completionCode"], "success");
  // Over 2 MiB: the connection is closed with 1009.
  client.Send(std::string(2 * 1024 * 1024 + 1, ' '));
  std::string text;
  // The result of the send is not checked, as the hub may close before it has taken all the bytes.
  // The close code is what proves the limit.
  EXPECT_EQ(client.Read(text, 10000), ReadResult::Closed);
  EXPECT_EQ(client.closeCode(), 1009);
}

TEST_F(HubTest, AClientThatNeverReadsIsDroppedWithoutHoldingUpOthers) {
  StartService("Reader1");
  StartHub();
  const std::string path = "/xfs4iot/v1.0/Reader1/";
  // Written by the other thread and read here after the join.
  std::atomic<bool> dropped{false};
  std::thread stuck([&] {
    // The command with the largest answer, so its output piles up soonest.
    dropped = DroppedWhileSendingWithoutReading(port, path, CommandText("Common.Capabilities", 1), 90);
  });

  // While that client's output piles up, another one is served as usual.
  WebSocketClient other;
  ASSERT_TRUE(other.Connect(LoopbackUri(port, path))) << other.error();
  // Each answer must arrive before the next command goes out, so a hub held up by the stuck client
  // would show as a failed completion for some id.
  for (int id = 1; id <= 20; ++id) {
    ASSERT_TRUE(other.Send(CommandText("Common.Status", id)));
    ASSERT_EQ(ReadCompletion(other, id)["header"]["completionCode"], "success") << id;
  }
  stuck.join();
  EXPECT_TRUE(dropped) << "the hub never dropped the client that does not read";
  // The hub's own log shows that the client was dropped for its unread output and not for some
  // other reason.
  EXPECT_NE(hub.Errors().find("bytes of output left unread"), std::string::npos) << hub.Errors();
}

TEST_F(HubTest, TlsServesWssOnly) {
  const auto certificate = root / "hub.pem";
  const auto key = root / "hub.key";
  std::string error;
  ASSERT_TRUE(MakeTestCertificate(certificate, key, error)) << error;
  // Both settings must be in place before StartHub, because the scheme the hub serves is settled
  // by then.
  SetSetting("TlsCertificate", certificate.string());
  SetSetting("TlsPrivateKey", key.string());
  StartService("Reader1");
  StartHub();
  ASSERT_TRUE(tls) << hub.Output();

  ws_client::ClientOptions trusting;
  // The test certificate is named as its own authority, so this client can verify the hub without
  // the system's list.
  trusting.caFile = certificate.string();
  WebSocketClient publisher;
  ConnectPublisher(publisher, trusting);
  const auto uris = GetServices(publisher, 1);
  const std::string uri = "wss://127.0.0.1:" + std::to_string(port) + "/xfs4iot/v1.0/Reader1/";
  // The publisher must hand out wss addresses once it serves TLS; a client following a ws address
  // would fail, as the plain one does below.
  ASSERT_EQ(uris, std::vector<std::string>{uri});
  WebSocketClient client;
  ASSERT_TRUE(client.Connect(uri, trusting)) << client.error();
  ASSERT_TRUE(client.Send(CommandText("Common.Status", 3)));
  EXPECT_EQ(ReadCompletion(client, 3)["header"]["completionCode"], "success");

  WebSocketClient plain;
  EXPECT_FALSE(plain.Connect(LoopbackUri(port, "/xfs4iot/v1.0/")));
  // Status 0 stands for no HTTP answer at all: the plain request meets a port that expects a TLS
  // handshake.
  EXPECT_EQ(HttpStatus(port, "/xfs4iot/v1.0/", {}), 0);
  WebSocketClient untrusting;  // the system's authorities do not know the test certificate
  EXPECT_FALSE(untrusting.Connect(uri));

  // atmctl reaches the service through the hub as well.
  const auto run = RunProgram(BinPath("atmctl"), {"xfs", "send", uri, "Common.Status", "--cacert", certificate.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\"device\":\"online\""), std::string::npos) << run.out;
}

// A setting the hub can't serve with ends it with exit code 1 and a message naming the cause; a
// command line it can't read ends it with 2.
TEST_F(HubTest, RefusesToServeWhatItMustNot) {
  const struct {
    std::string setting;
    std::string value;
    std::string expected;
  } cases[] = {
      {"BindAddress", "0.0.0.0", "AllowPlainNetwork"},
      {"BindAddress", "atm.example", "not an IP address"},
      {"Ports", "5846-", "Ports"},
      {"TlsCertificate", (root / "missing.pem").string(), "together"},
  };
  for (const auto& c : cases) {
    // A new root for each row keeps a setting of one row from causing the refusal expected in the
    // next.
    testing_support::TestRoot fresh;
    SetSetting(c.setting, c.value);
    const auto run = RunProgram(BinPath("atmhub"), {}, {}, 10000);
    EXPECT_EQ(run.exitCode, 1) << c.setting;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
  }
  {
    testing_support::TestRoot fresh;
    // With certificate and key both set, the rule that they go together is met, so the failure now
    // comes from the file itself and names it.
    SetSetting("TlsCertificate", (root / "missing.pem").string());
    SetSetting("TlsPrivateKey", (root / "missing.key").string());
    const auto run = RunProgram(BinPath("atmhub"), {}, {}, 10000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("missing.pem"), std::string::npos) << run.err;
  }
  EXPECT_EQ(RunProgram(BinPath("atmhub"), {"--bogus"}).exitCode, 2);
  EXPECT_EQ(RunProgram(BinPath("atmhub"), {"--port", "x"}).exitCode, 2);
  const auto help = RunProgram(BinPath("atmhub"), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("BindAddress"), std::string::npos);
  // rfind with position 0 tests for a beginning: the version text must start with "atmhub ".
  EXPECT_EQ(RunProgram(BinPath("atmhub"), {"--version"}).out.rfind("atmhub ", 0), 0u);
}

TEST_F(HubTest, OneHubPerRootShownByStatusAndAStopClosesItsClients) {
  StartHub();
  // The second hub gets a free port of its own, so its refusal can only come from the shared
  // device root and not from a port in use.
  const auto second = RunProgram(BinPath("atmhub"), {"--port", std::to_string(FreePort())}, {}, 10000);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.err.find("another atmhub serves this device root at " + PublisherUri()), std::string::npos)
      << second.err;
  const auto status = RunProgram(BinPath("atmctl"), {"status"});
  EXPECT_NE(status.out.find("atmhub: running, service publisher at " + PublisherUri()), std::string::npos)
      << status.out;

  WebSocketClient client;
  ConnectPublisher(client);
  EXPECT_EQ(hub.Stop(), 0) << hub.Errors();
  std::string text;
  // The hub has exited by now, but the close frame it sent on the way out can still be read. Code
  // 1001 tells the client that the server is going away.
  EXPECT_EQ(client.Read(text, 10000), ReadResult::Closed);
  EXPECT_EQ(client.closeCode(), 1001);
  EXPECT_NE(RunProgram(BinPath("atmctl"), {"status"}).out.find("atmhub: not running"), std::string::npos);
}

TEST_F(HubTest, DiscoverFindsThePublisherInARange) {
  StartService("Reader1");
  StartHub();
  // Five ports with the hub's in the middle: a hub on 40000 gives 39998-40002. Discovery has to
  // pass over the neighbours and still find it.
  const std::string range = "127.0.0.1:" + std::to_string(port - 2) + "-" + std::to_string(port + 2);
  const auto run = RunProgram(BinPath("atmctl"), {"xfs", "discover", range});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The publisher's URI ends in a slash, so adding "Reader1/" gives the service's URI. The whole
  // output is compared, so a second publisher in the range would fail the test.
  EXPECT_EQ(run.out, "publisher: " + PublisherUri() + "\n  " + PublisherUri() + "Reader1/\n");
  const auto none = RunProgram(BinPath("atmctl"), {"xfs", "discover", "127.0.0.1:" + std::to_string(FreePort())});
  // Finding nothing gives exit code 1, while a target that can't be read gives 2, so a script can
  // tell the two apart.
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(RunProgram(BinPath("atmctl"), {"xfs", "discover", "127.0.0.1:abc"}).exitCode, 2);
}

// Without a target, discover asks the root's own atmhub first, at the
// address it recorded, even off the standard ports.
TEST_F(HubTest, DiscoverWithoutATargetFindsTheHubOfTheRoot) {
  StartService("Reader1");
  StartHub();
  const auto run = RunProgram(BinPath("atmctl"), {"xfs", "discover"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Only the beginning is compared: the root's own hub must come first, and whatever else discover
  // prints after it is allowed.
  EXPECT_EQ(run.out.rfind("publisher: " + PublisherUri() + "\n  " + PublisherUri() + "Reader1/\n", 0), 0u) << run.out;
}

}  // namespace
}  // namespace hub_testing
