/*
 * Answers one client of the service publisher and tells it when the running services change.
 * OnOpen stores the peer and subscribes to the watch, OnText acknowledges a command and then
 * completes it, and ServicesChanged sends an event unasked. Completion and event build their list
 * in the same way, through ServicesPayload.
 */
#include "publisher.h"

#include <nlohmann/json.hpp>

#include "message.h"

namespace atmhub {
namespace {

using nlohmann::json;

constexpr const char* kGetServices = "ServicePublisher.GetServices";
constexpr const char* kServiceDetailEvent = "ServicePublisher.ServiceDetailEvent";
constexpr const char* kMessageVersion = "2.0";

}  // namespace

Publisher::Publisher(ServiceWatch& watch, std::string serviceUriBase, bool unsolicitedAsEvent)
    : watch_(watch), uriBase_(std::move(serviceUriBase)), unsolicitedAsEvent_(unsolicitedAsEvent) {}

void Publisher::OnOpen(std::weak_ptr<WebSocketPeer> peer) {
  peer_ = std::move(peer);
  // The peer is stored first, so that a change reported from here on has somewhere to go.
  // weak_from_this needs a shared_ptr to own this object already.
  watch_.Subscribe(weak_from_this());
}

void Publisher::Send(const std::string& line) {
  if (auto peer = peer_.lock()) peer->SendText(line);
}

json Publisher::ServicesPayload(const std::vector<std::string>& running) const {
  json services = json::array();
  for (const auto& name : running) services.push_back({{"serviceURI", uriBase_ + name + "/"}});
  return json{{"vendorName", kVendorName}, {"services", services}};
}

void Publisher::OnText(std::string text) {
  xfs_host::CommandMessage command;
  const xfs_host::AckStatus status = xfs_host::ParseCommand(text, command);
  // The acknowledgement goes out before the command is carried out, and for a refused message too,
  // which then gets no completion.
  Send(xfs_host::AcknowledgeLine(command, status));
  if (status != xfs_host::AckStatus::Accepted) return;
  command.version = kMessageVersion;
  xfs_host::Completion completion;
  if (command.name == kGetServices) {
    completion.payload = ServicesPayload(watch_.Refresh());
  } else {
    completion = xfs_host::FrameworkCompletion(
        "unsupportedCommand", "the service publisher accepts " + std::string(kGetServices) + " only");
  }
  Send(xfs_host::CompletionLine(command, completion));
}

void Publisher::ServicesChanged(const std::vector<std::string>& running) {
  json line = json::parse(xfs_host::UnsolicitedLine(kServiceDetailEvent, ServicesPayload(running)));
  if (unsolicitedAsEvent_) line["header"]["type"] = "event";
  Send(line.dump());
}

}  // namespace atmhub
