/*
 * Runs the hub and a card reader service as separate processes and talks to the hub over WebSocket
 * as a client would. StartHub picks a port, starts the program and waits until its output
 * announces the publisher. It also sets port and tls, from which PublisherUri builds the address,
 * so it must come before ConnectPublisher. GetServices then sends a request and reads messages
 * until the completion with the same request id arrives.
 */
#include "hub_fixture.h"

#include <chrono>
#include <thread>

#include "command_line.h"
#include "os/registry.h"
#include "os/text.h"
#include "raw_clients.h"
#include "xfs_test_client.h"

namespace hub_testing {

using nlohmann::json;
using testing_support::BinPath;

namespace {

os::RegKey SettingsKey() {
  os::RegKey key;
  EXPECT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\XFS4IoT", true, key), os::RegStatus::Ok);
  return key;
}

// Polls every 20 ms, so the default limit gives 500 tries and then one last look. The time ready()
// itself takes is not counted, so a slow check stretches the wait beyond timeoutMs.
bool WaitFor(const std::function<bool()>& ready, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

}  // namespace

std::string CommandText(const std::string& name, int requestId, const json& payload) {
  return xfs_host::CommandLine(name, requestId, payload.is_null() ? json::object() : payload);
}

json ReadUntil(ws_client::WebSocketClient& client, const std::function<bool(const json&)>& wanted, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    if (client.Read(text, 1000) == ws_client::ReadResult::Closed) return nullptr;
    if (text.empty()) continue;
    // Parsed without exceptions: text that is not JSON becomes a discarded value, which is still
    // passed to wanted, so the predicate must cope with one.
    json message = json::parse(text, nullptr, false);
    text.clear();
    if (wanted(message)) return message;
  }
  return nullptr;
}

std::string LoopbackUri(std::uint16_t port, const std::string& path) {
  return "ws://127.0.0.1:" + std::to_string(port) + path;
}

// The timeout applies to each read, so other messages arriving in between restart it. Messages
// that do not match are skipped, though kept in seen when it is given; a read that brings no
// message ends the search with null.
json ReadCompletion(ws_client::WebSocketClient& client, int requestId, std::vector<json>* seen, int timeoutMs) {
  std::string text;
  while (client.Read(text, timeoutMs) == ws_client::ReadResult::Message) {
    json message = json::parse(text);
    if (seen != nullptr) seen->push_back(message);
    const json& header = message["header"];
    if (header.value("type", "") == "completion" && header.value("requestId", 0) == requestId) return message;
  }
  return nullptr;
}

std::vector<std::string> ServiceUris(const json& completion) {
  std::vector<std::string> uris;
  for (const auto& service : completion["payload"]["services"]) uris.push_back(service["serviceURI"]);
  return uris;
}

void HubTest::TearDown() {
  if (hub.pid() > 0) {
    // The hub must end with exit code 0, and its error output is shown if it does not; the
    // service's result is not checked.
    EXPECT_EQ(hub.Stop(), 0) << hub.Errors();
  }
  if (service.pid() > 0) service.Stop();
}

void HubTest::SetSetting(const std::string& name, const std::string& value) {
  ASSERT_EQ(SettingsKey().SetString(os::Utf8ToWide(name), os::Utf8ToWide(value)), os::RegStatus::Ok);
}

void HubTest::SetSetting(const std::string& name, std::uint32_t value) {
  ASSERT_EQ(SettingsKey().SetDword(os::Utf8ToWide(name), value), os::RegStatus::Ok);
}

void HubTest::StartHub(const std::vector<std::string>& extraArgs, const std::vector<std::string>& launcher) {
  port = FreePort();
  std::vector<std::string> args = {"--port", std::to_string(port)};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  if (launcher.empty()) {
    ASSERT_TRUE(hub.Start(BinPath("atmhub"), args));
  } else {
    // Both inserts go to the front, so the launcher's own arguments end up before the hub's path.
    // A launcher of {"tool", "-q"} runs tool with -q, the atmhub path, --port and its number, then
    // extraArgs.
    args.insert(args.begin(), BinPath("atmhub"));
    args.insert(args.begin(), launcher.begin() + 1, launcher.end());
    ASSERT_TRUE(hub.Start(launcher.front(), args));
  }
  ASSERT_TRUE(WaitFor([this] { return hub.Output().find("service publisher at") != std::string::npos; }))
      << hub.Errors();
  tls = hub.Output().find("wss://") != std::string::npos;
}

void HubTest::StartService(const std::string& name) {
  ASSERT_TRUE(service.Start(BinPath("fake_card_reader_service"), {"SERVICE:" + name}));
  // Each try uses a new probe, so a failed connect leaves no client state behind for the next one.
  ASSERT_TRUE(WaitFor([&name] {
    testing_support::XfsTestClient probe;
    return probe.Connect(name);
  }));
}

std::string HubTest::PublisherUri() const {
  return std::string(tls ? "wss://" : "ws://") + "127.0.0.1:" + std::to_string(port) + "/xfs4iot/v1.0/";
}

void HubTest::ConnectPublisher(ws_client::WebSocketClient& client, const ws_client::ClientOptions& options) {
  ASSERT_TRUE(client.Connect(PublisherUri(), options)) << client.error();
}

std::vector<std::string> HubTest::GetServices(ws_client::WebSocketClient& client, int requestId) {
  EXPECT_TRUE(client.Send(CommandText("ServicePublisher.GetServices", requestId)));
  const json completion = ReadCompletion(client, requestId);
  EXPECT_EQ(completion["header"]["completionCode"], "success") << completion;
  EXPECT_EQ(completion["payload"]["vendorName"], "ATM device layer");
  return ServiceUris(completion);
}

}  // namespace hub_testing
