/*
 * Answers each command with an acknowledge line and, if that accepted it, one completion line.
 * OnOpen stores the peer and subscribes to the watch, whose changes then arrive in
 * ServicesChanged; replies and events share the payload builder and Send.
 */
#include "xfs4iot/publisher.h"

#include <nlohmann/json.hpp>

#include "xfs_host/message.h"

namespace atmhub {
namespace {

using nlohmann::json;

constexpr const char* kGetServices = "ServicePublisher.GetServices";
constexpr const char* kServiceDetailEvent = "ServicePublisher.ServiceDetailEvent";

}  // namespace

Publisher::Publisher(ServiceWatch& watch, std::string serviceUriBase, xfs_host::UnsolicitedForm unsolicitedForm)
    : watch_(watch), uriBase_(std::move(serviceUriBase)), unsolicitedForm_(unsolicitedForm) {}

void Publisher::OnOpen(std::weak_ptr<WebSocketPeer> peer) {
  peer_ = std::move(peer);
  // weak_from_this needs the publisher to be owned by a shared_ptr; the watch does not keep it
  // alive.
  watch_.Subscribe(weak_from_this());
}

void Publisher::Send(const std::string& line) {
  // A line for a connection that is already gone is dropped.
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
  Send(xfs_host::AcknowledgeLine(command, status));
  // A command that was not accepted ends with its acknowledge and gets no completion.
  if (status != xfs_host::AckStatus::Accepted) return;
  xfs_host::Completion completion;
  if (auto refusal = xfs_host::CheckVersion(command)) {
    completion = *refusal;
  } else if (command.name == kGetServices) {
    // If this probe finds a change, the listeners, this client included, get the event before the
    // completion is sent.
    completion.payload = ServicesPayload(watch_.Refresh());
  } else {
    completion = xfs_host::FrameworkCompletion(
        "unsupportedCommand", "the service publisher accepts " + std::string(kGetServices) + " only");
  }
  Send(xfs_host::CompletionLine(command, completion));
}

void Publisher::ServicesChanged(const std::vector<std::string>& running) {
  Send(xfs_host::UnsolicitedLine(
      kServiceDetailEvent, ServicesPayload(running),
      unsolicitedForm_));
}

}  // namespace atmhub
