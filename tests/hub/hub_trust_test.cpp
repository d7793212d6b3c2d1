// Who may use atmhub, and how much of the machine one client can take:
// local users by the kernel's word, TLS with client certificates, the
// settings that say so, the share of a service's connections, the hub's
// connection cap and running out of descriptors.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <variant>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "hub_fixture.h"
#include "os/device_root.h"
#include "os/local_socket.h"
#include "raw_clients.h"
#include "test_certificate.h"

namespace hub_testing {
namespace {

using nlohmann::json;
using testing_support::BinPath;
using testing_support::RunProgram;
using ws_client::WebSocketClient;

constexpr const char* kSecondUser = "nobody";

struct Paths {
  std::string path;
  bool upgrade;
  int allowed;  // the status the hub's own user gets
};

const Paths kEveryRoute[] = {
    {"/", false, 200},
    {"/main.js", false, 200},
    {"/nothing-here", false, 404},
    {"/xfs4iot/v1.0/", true, 101},
    {"/xfs4iot/v1.0/Reader1/", true, 101},
    {"/panel", true, 101},
};

TEST_F(HubTest, OnlyAllowedLocalUsersReachAnyRoute) {
  passwd* second = getpwnam(kSecondUser);
  if (geteuid() != 0 || second == nullptr) GTEST_SKIP() << "needs root and the user " << kSecondUser;
  const uid_t uid = second->pw_uid;
  const gid_t gid = second->pw_gid;
  StartService("Reader1");
  StartHub();

  // Everything answers the hub's own user, every answer with the security
  // headers, refusals included.
  for (const auto& route : kEveryRoute) {
    HttpReply reply = HttpExchange(port, route.path, route.upgrade ? UpgradeHeaders() : decltype(UpgradeHeaders()){});
    EXPECT_EQ(reply.status, route.allowed) << route.path;
    EXPECT_EQ(reply.headers["X-Content-Type-Options"], "nosniff") << route.path;
    EXPECT_EQ(reply.headers["X-Frame-Options"], "DENY") << route.path;
  }

  // Another local user gets 403 on every route, before any upgrade, and an
  // XFS4IoT client of theirs reaches no service.
  std::vector<HttpReply> replies;
  std::string clientError;
  ASSERT_TRUE(RunAsUser(uid, gid, [&] {
    for (const auto& route : kEveryRoute) {
      replies.push_back(HttpExchange(port, route.path, route.upgrade ? UpgradeHeaders() : decltype(UpgradeHeaders()){}));
    }
    WebSocketClient client;
    if (!client.Connect(LoopbackUri(port, "/xfs4iot/v1.0/Reader1/"))) clientError = client.error();
  }));
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].status, 403) << kEveryRoute[i].path;
    EXPECT_EQ(replies[i].headers["X-Frame-Options"], "DENY") << kEveryRoute[i].path;
  }
  EXPECT_NE(clientError.find("403"), std::string::npos) << clientError;
  ASSERT_EQ(hub.Stop(), 0) << hub.Errors();

  // Named in AllowedUsers, the same user's unmodified client works.
  SetSetting("AllowedUsers", std::string("root, ") + kSecondUser);
  StartHub();
  json status;
  ASSERT_TRUE(RunAsUser(uid, gid, [&] {
    WebSocketClient client;
    if (!client.Connect(LoopbackUri(port, "/xfs4iot/v1.0/Reader1/"))) return;
    client.Send(CommandText("Common.Status", 1));
    status = ReadCompletion(client, 1);
  }));
  EXPECT_EQ(status["header"]["completionCode"], "success") << status;
}

// A service that does not take its connections (stopped, or too busy) with
// its listen queue full: an upgrade to it is refused after a few seconds,
// the publisher leaves it out, and meanwhile everything else answers.
TEST_F(HubTest, AServiceThatDoesNotAcceptFreezesNothing) {
  StartService("Reader1");
  testing_support::ChildProcess stopped;
  ASSERT_TRUE(stopped.Start(BinPath("fake_card_reader_service"), {"SERVICE:Stuck1"}));
  const auto stuckPath = os::RootPath("xfs/Stuck1.sock");
  for (int i = 0; i < 500 && !std::filesystem::exists(stuckPath); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(kill(stopped.pid(), SIGSTOP), 0);
  // A stop arrives asynchronously: until every thread has stopped, an accept
  // still under way would free a place in the queue filled below.
  int stopStatus = 0;
  ASSERT_EQ(waitpid(stopped.pid(), &stopStatus, WUNTRACED), stopped.pid());
  ASSERT_TRUE(WIFSTOPPED(stopStatus));
  // Fill its listen queue, as clients of a stopped service do.
  std::vector<int> queued;
  for (int i = 0; i < 1000; ++i) {
    const int fd = os::ConnectLocalSocket(stuckPath, SOCK_STREAM, true);
    if (fd < 0) break;
    queued.push_back(fd);
  }
  ASSERT_FALSE(queued.empty());
  ASSERT_LT(queued.size(), 1000u);
  StartHub();

  HttpReply stuckUpgrade;
  std::thread upgrade([&] { stuckUpgrade = HttpExchange(port, "/xfs4iot/v1.0/Stuck1/", UpgradeHeaders(), 20000); });
  // While the hub waits for the stopped service, pages, files, the publisher
  // and the other service answer at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(HttpExchange(port, "/", {}, 2000).status, 200);
  WebSocketClient publisher;
  ws_client::ClientOptions quick;
  quick.connectTimeoutMs = 2000;
  ASSERT_TRUE(publisher.Connect(LoopbackUri(port, "/xfs4iot/v1.0/"), quick)) << publisher.error();
  ASSERT_TRUE(publisher.Send(CommandText("ServicePublisher.GetServices", 1)));
  const json services = ReadCompletion(publisher, 1, nullptr, 2000);
  EXPECT_EQ(ServiceUris(services), std::vector<std::string>{LoopbackUri(port, "/xfs4iot/v1.0/Reader1/")}) << services;
  WebSocketClient reader;
  ASSERT_TRUE(reader.Connect(LoopbackUri(port, "/xfs4iot/v1.0/Reader1/"), quick)) << reader.error();
  ASSERT_TRUE(reader.Send(CommandText("Common.Status", 2)));
  EXPECT_EQ(ReadCompletion(reader, 2, nullptr, 2000)["header"]["completionCode"], "success");
  upgrade.join();
  EXPECT_EQ(stuckUpgrade.status, 503);

  // Running again, it is served again.
  kill(stopped.pid(), SIGCONT);
  for (const int fd : queued) close(fd);
  WebSocketClient resumed;
  EXPECT_TRUE(resumed.Connect(LoopbackUri(port, "/xfs4iot/v1.0/Stuck1/"))) << resumed.error();
}

TEST_F(HubTest, HubClientsTakeOnlyTheirShareOfAService) {
  SetSetting("MaxConnectionsPerService", 2u);
  StartService("Reader1");
  StartHub();
  const std::string uri = LoopbackUri(port, "/xfs4iot/v1.0/Reader1/");
  auto first = std::make_unique<WebSocketClient>();
  WebSocketClient second;
  WebSocketClient third;
  ASSERT_TRUE(first->Connect(uri)) << first->error();
  ASSERT_TRUE(second.Connect(uri)) << second.error();
  EXPECT_FALSE(third.Connect(uri));
  EXPECT_NE(third.error().find("503"), std::string::npos) << third.error();
  // The share comes back when a client leaves.
  first.reset();
  bool connected = false;
  for (int i = 0; i < 100 && !connected; ++i) {
    WebSocketClient retry;
    connected = retry.Connect(uri);
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(connected);
}

// Raw TCP connections to the hub that send nothing.
std::vector<int> OpenIdleConnections(std::uint16_t port, int count) {
  std::vector<int> fds;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      break;
    }
    fds.push_back(fd);
  }
  return fds;
}

void CloseAll(std::vector<int>& fds) {
  for (const int fd : fds) close(fd);
  fds.clear();
}

// Whether the hub answers a page request within a few seconds (it may take
// a moment to notice closed connections).
bool AnswersAgain(std::uint16_t port) {
  for (int i = 0; i < 50; ++i) {
    if (HttpExchange(port, "/", {}, 2000).status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST_F(HubTest, ConnectionCapClosesWhatIsOverIt) {
  SetSetting("MaxConnections", 8u);
  StartHub();
  auto idle = OpenIdleConnections(port, 8);
  ASSERT_EQ(idle.size(), 8u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(HttpExchange(port, "/", {}, 3000).status, 0);
  CloseAll(idle);
  EXPECT_TRUE(AnswersAgain(port));
}

// CPU time (user and system) the process has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long user = 0;
  long system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stol(field);
    if (i == 15) system = std::stol(field);
  }
  return user + system;
}

TEST_F(HubTest, OutOfDescriptorsPausesAcceptingInsteadOfSpinning) {
  StartHub({}, {"/usr/bin/prlimit", "--nofile=48"});
  auto idle = OpenIdleConnections(port, 120);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The hub waits for a descriptor instead of trying again and again.
  const long before = CpuTicks(hub.pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long used = CpuTicks(hub.pid()) - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 5) << "ticks used in 3 s while out of descriptors";
  EXPECT_NE(hub.Errors().find("accepting paused"), std::string::npos) << hub.Errors();
  // A closed connection lets it accept again.
  CloseAll(idle);
  EXPECT_TRUE(AnswersAgain(port));
}

struct CertificatePair {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// A fresh certificate and its key, as NAME.pem and NAME.key in `folder`.
CertificatePair MakePair(const std::filesystem::path& folder, const std::string& name) {
  CertificatePair pair{folder / (name + ".pem"), folder / (name + ".key")};
  std::string error;
  EXPECT_TRUE(MakeTestCertificate(pair.certificate, pair.key, error)) << error;
  return pair;
}

TEST_F(HubTest, SettingsTakeOnlyTheirDocumentedValues) {
  const auto [certificate, key] = MakePair(root.path(), "hub");
  struct Setting {
    std::string name;
    std::variant<std::string, std::uint32_t> value;
  };
  const struct {
    std::vector<Setting> settings;
    std::string expected;
  } cases[] = {
      {{{"AllowPlainNetwork", "yes"}}, "AllowPlainNetwork must be a number"},
      {{{"AllowPlainNetwork", 2u}}, "AllowPlainNetwork is 2; it takes 0 or 1"},
      {{{"UnsolicitedAsEvent", 7u}}, "UnsolicitedAsEvent is 7"},
      {{{"MaxConnectionsPerService", 65u}}, "MaxConnectionsPerService is 65; it takes 1 to 64"},
      {{{"MaxConnections", "many"}}, "MaxConnections must be a number"},
      {{{"BindAddress", 1u}}, "BindAddress must be a text"},
      {{{"AllowedUsers", "no-such-user-here"}}, "AllowedUsers: 'no-such-user-here' is no user"},
      {{{"BindAddress", "0.0.0.0"}, {"TlsCertificate", certificate.string()}, {"TlsPrivateKey", key.string()}},
       "TlsClientCa"},
      {{{"TlsClientCa", certificate.string()}}, "TlsClientCa needs TlsCertificate"},
  };
  for (const auto& c : cases) {
    testing_support::TestRoot fresh;
    for (const auto& setting : c.settings) {
      if (const auto* text = std::get_if<std::string>(&setting.value)) {
        SetSetting(setting.name, *text);
      } else {
        SetSetting(setting.name, std::get<std::uint32_t>(setting.value));
      }
    }
    const auto run = RunProgram(BinPath("atmhub"), {"--port", std::to_string(FreePort())}, {}, 10000);
    EXPECT_EQ(run.exitCode, 1) << c.expected;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
  }
}

// Writes `key` (PEM) again, encrypted with a pass phrase.
void EncryptKey(const std::filesystem::path& key, const std::filesystem::path& encrypted) {
  FILE* in = std::fopen(key.c_str(), "r");
  ASSERT_NE(in, nullptr);
  EVP_PKEY* pkey = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
  std::fclose(in);
  ASSERT_NE(pkey, nullptr);
  FILE* out = std::fopen(encrypted.c_str(), "w");
  ASSERT_NE(out, nullptr);
  char phrase[] = "secret";
  EXPECT_EQ(PEM_write_PrivateKey(out, pkey, EVP_aes_256_cbc(), nullptr, 0, nullptr, phrase), 1);
  std::fclose(out);
  EVP_PKEY_free(pkey);
  std::filesystem::permissions(encrypted, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(HubTest, TlsKeyFilesAreCheckedAtStart) {
  const auto own = MakePair(root.path(), "hub");
  const auto other = MakePair(root.path(), "other");
  const auto encrypted = root / "encrypted.key";
  const auto open = root / "open.key";
  EncryptKey(own.key, encrypted);
  std::filesystem::copy_file(own.key, open);
  std::filesystem::permissions(open, std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  const struct {
    std::filesystem::path key;
    std::string expected;
  } cases[] = {
      {open, open.string() + " has mode 0644"},
      {encrypted, encrypted.string() + " is encrypted"},
      {other.key, other.key.string() + " does not belong to the certificate"},
      {root / "missing.key", (root / "missing.key").string() + " cannot be read: No such file"},
  };
  for (const auto& c : cases) {
    SetSetting("TlsCertificate", own.certificate.string());
    SetSetting("TlsPrivateKey", c.key.string());
    // No terminal to prompt on, and nothing to type: a prompt would hang.
    const auto run = RunProgram(BinPath("atmhub"), {"--port", std::to_string(FreePort())}, {}, 10000, "");
    EXPECT_EQ(run.exitCode, 1) << c.expected;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
  }
}

TEST_F(HubTest, TlsWithClientCertificatesAndStrongSuitesOnly) {
  const auto server = MakePair(root.path(), "hub");
  const auto client = MakePair(root.path(), "client");
  const auto stranger = MakePair(root.path(), "stranger");
  SetSetting("TlsCertificate", server.certificate.string());
  SetSetting("TlsPrivateKey", server.key.string());
  // The client's (self-signed) certificate is the authority it is checked
  // against.
  SetSetting("TlsClientCa", client.certificate.string());
  StartHub();
  ASSERT_TRUE(tls) << hub.Output();

  const std::string trusted = server.certificate.string();
  const TlsClientSetup withCertificate{trusted, client.certificate.string(), client.key.string(), ""};
  EXPECT_EQ(TlsStatus(port, "/", withCertificate), 200);
  EXPECT_EQ(TlsStatus(port, "/", {trusted, "", "", ""}), 0);
  EXPECT_EQ(TlsStatus(port, "/", {trusted, stranger.certificate.string(), stranger.key.string(), ""}), 0);

  // TLS 1.2 only with forward-secret AEAD suites.
  const struct {
    const char* ciphers;
    int status;
  } suites[] = {
      {"ECDHE-ECDSA-AES128-GCM-SHA256", 200},
      {"ECDHE-ECDSA-CHACHA20-POLY1305", 200},
      {"ECDHE-ECDSA-AES128-SHA256", 0},
      {"ECDHE-ECDSA-AES256-SHA", 0},
  };
  for (const auto& suite : suites) {
    TlsClientSetup tls12 = withCertificate;
    tls12.tls12Ciphers = suite.ciphers;
    EXPECT_EQ(TlsStatus(port, "/", tls12), suite.status) << suite.ciphers;
  }
}

}  // namespace
}  // namespace hub_testing
