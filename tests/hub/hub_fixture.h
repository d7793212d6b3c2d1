#pragma once
// A private device root with atmhub on a free loopback port, and the
// XFS4IoT exchanges the hub tests need.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "test_root.h"
#include "ws_client/ws_client.h"

namespace hub_testing {

// The line of a command at its current version, with the payload when it is
// not null.
std::string CommandText(const std::string& name, int requestId, const nlohmann::json& payload = nullptr);

// Reads messages until the completion of `requestId`, each into `seen`;
// null on a time-out or a closed connection.
nlohmann::json ReadCompletion(ws_client::WebSocketClient& client, int requestId,
                              std::vector<nlohmann::json>* seen = nullptr, int timeoutMs = 10000);

// Reads messages until one satisfies `wanted`; null when `timeoutMs` pass or
// the connection closes. A text that is no JSON is skipped.
nlohmann::json ReadUntil(ws_client::WebSocketClient& client, const std::function<bool(const nlohmann::json&)>& wanted,
                         int timeoutMs = 10000);

// "ws://127.0.0.1:<port><path>".
std::string LoopbackUri(std::uint16_t port, const std::string& path);

// The service URIs of a GetServices completion.
std::vector<std::string> ServiceUris(const nlohmann::json& completion);

class HubTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Sets a value under HKLM\SOFTWARE\ATM\XFS4IoT of the test's root.
  void SetSetting(const std::string& name, const std::string& value);
  void SetSetting(const std::string& name, std::uint32_t value);

  // Starts atmhub on a free port and waits until it listens; with
  // `launcher`, through that command ({"/usr/bin/prlimit", "--nofile=64"},
  // say).
  void StartHub(const std::vector<std::string>& extraArgs = {}, const std::vector<std::string>& launcher = {});
  // Starts the fake card reader service as `name` and waits for its endpoint.
  void StartService(const std::string& name);

  std::string PublisherUri() const;
  // Connects a client to the publisher (ws:// or wss:// as the hub serves).
  void ConnectPublisher(ws_client::WebSocketClient& client, const ws_client::ClientOptions& options = {});
  // GetServices on a connected publisher client.
  std::vector<std::string> GetServices(ws_client::WebSocketClient& client, int requestId);

  testing_support::TestRoot root;
  testing_support::ChildProcess hub;
  testing_support::ChildProcess service;
  std::uint16_t port = 0;
  bool tls = false;
};

}  // namespace hub_testing
