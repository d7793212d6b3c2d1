/*
 * Probes candidate URIs for service publishers in parallel and prints those that answer.
 * DiscoverPublishers turns the arguments into a host and a port list, makes a URI for each port
 * and starts one thread per URI; each thread runs AskPublisher, which opens its own WebSocket
 * client and returns a Probe. The threads share the result vector but write different elements,
 * and printing starts after the last join, so the output follows the order of the URIs, not of the
 * answers.
 */
#include "xfs_discover.h"

#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "xfs_host/command_line.h"
#include "state/hub_address.h"
#include "state/hub_state_file.h"
#include "ws_client/ws_client.h"

namespace atmctl {
namespace {

using nlohmann::json;

constexpr int kConnectTimeoutMs = 3000;
constexpr int kAnswerTimeoutMs = 5000;

struct Probe {
  std::string publisher;
  std::vector<std::string> services;
  // Set only after a successful completion, so an empty service list still counts as a publisher,
  // while a failed connection, a time-out or an error completion leaves it false.
  bool answered = false;
};

// Asks the publisher at `uri` for its services.
Probe AskPublisher(const std::string& uri, const std::string& caFile) {
  Probe probe;
  probe.publisher = uri;
  ws_client::WebSocketClient client;
  ws_client::ClientOptions options;
  options.caFile = caFile;
  options.connectTimeoutMs = kConnectTimeoutMs;
  if (!client.Connect(uri, options)) return probe;
  if (!client.Send(xfs_host::CommandLine("ServicePublisher.GetServices", 1))) return probe;
  std::string text;
  // Messages other than the completion of request 1 are skipped. Each Read gets the full 5000 ms,
  // so the limit counts from the previous message, not from the command.
  while (client.Read(text, kAnswerTimeoutMs) == ws_client::ReadResult::Message) {
    const json message = json::parse(text, nullptr, false);
    if (message.is_discarded()) continue;
    const json header = message.value("header", json::object());
    if (header.value("type", "") != "completion" || header.value("requestId", 0) != 1) continue;
    if (header.value("completionCode", "") != "success") break;
    for (const auto& service : message.value("payload", json::object()).value("services", json::array())) {
      if (service.is_object() && service.value("serviceURI", json()).is_string()) {
        probe.services.push_back(service["serviceURI"].get<std::string>());
      }
    }
    probe.answered = true;
    break;
  }
  client.Close();
  return probe;
}

// Splits "host", "host:ports", "[v6]", "[v6]:ports".
bool SplitTarget(const std::string& target, std::string& host, std::string& ports) {
  if (!target.empty() && target.front() == '[') {
    const auto close = target.find(']');
    if (close == std::string::npos) return false;
    // The brackets stay part of the host: "[::1]:80" gives host "[::1]" and ports "80".
    host = target.substr(0, close + 1);
    const std::string rest = target.substr(close + 1);
    // `ports` is not touched here, so the caller's default ports apply.
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    ports = rest.substr(1);
    return true;
  }
  // One colon separates host and ports, two or more mean an IPv6 address: "::1" becomes "[::1]"
  // with the default ports, while ":80" has an empty host and is refused.
  const auto colon = target.find(':');
  if (colon != std::string::npos && target.find(':', colon + 1) != std::string::npos) {
    host = "[" + target + "]";  // a bare IPv6 address
    return true;
  }
  host = target.substr(0, colon);
  if (colon != std::string::npos) ports = target.substr(colon + 1);
  return !host.empty();
}

}  // namespace

int DiscoverPublishers(const Args& args) {
  std::string target;
  std::string caFile;
  bool tls = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--tls") {
      tls = true;
    } else if (args[i] == "--cacert" && i + 1 < args.size()) {
      caFile = args[++i];
      tls = true;
    } else if (target.empty() && !args[i].empty() && !IsOption(args[i])) {
      target = args[i];
    } else {
      return UsageError("xfs discover: unexpected argument '" + args[i] + "' (try 'atmctl xfs --help')");
    }
  }
  std::string host = "127.0.0.1";
  std::string portsText = atmhub::kDefaultPorts;
  if (!target.empty() && !SplitTarget(target, host, portsText)) {
    return UsageError("xfs discover: '" + target + "' is not HOST or HOST:PORT");
  }
  std::vector<std::uint16_t> ports;
  std::string error;
  if (!atmhub::ParsePorts(portsText, ports, error)) return UsageError("xfs discover: " + error);

  // Without a target, the atmhub that serves this device root is asked
  // first, wherever it listens, then the standard ports.
  std::vector<std::string> uris;
  std::string hubUri;
  if (target.empty() && atmhub::FindRunningHub(hubUri) && !hubUri.empty()) uris.push_back(hubUri);
  for (const std::uint16_t port : ports) {
    const std::string uri = atmhub::PublisherUri(tls, host, port);
    // The hub may listen on one of these ports too; comparing the URIs keeps it from being asked
    // and printed twice.
    if (uri != hubUri) uris.push_back(uri);
  }
  // Sized before the threads start and not resized afterwards, so each thread can fill its own
  // slot through the reference without a lock.
  std::vector<Probe> probes(uris.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < uris.size(); ++i) {
    threads.emplace_back([&probes, i, &uris, &caFile] { probes[i] = AskPublisher(uris[i], caFile); });
  }
  for (auto& thread : threads) thread.join();

  bool found = false;
  for (const auto& probe : probes) {
    if (!probe.answered) continue;
    found = true;
    std::cout << "publisher: " << probe.publisher << "\n";
    if (probe.services.empty()) std::cout << "  (no service running)\n";
    for (const auto& uri : probe.services) std::cout << "  " << uri << "\n";
  }
  if (!found) {
    return Failure("xfs discover: no service publisher answers " +
                   (hubUri.empty() ? std::string() : "at " + hubUri + " (the atmhub of this device root) nor ") +
                   "on " + host + " ports " + portsText + (tls ? " (wss://)" : " (ws://; try --tls for wss://)"));
  }
  return kExitOk;
}

}  // namespace atmctl
