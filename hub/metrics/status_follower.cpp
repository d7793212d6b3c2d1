#include "metrics/status_follower.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "endpoint.h"
#include "server/local_connect.h"

namespace atmhub::metrics {

namespace {

// The status lines are small; anything longer is not a status and ends the
// connection.
constexpr std::size_t kMaxLineBytes = 256 * 1024;
constexpr const char* kStatusCommand = "Common.Status";
constexpr const char* kStatusEvent = "Common.StatusChangedEvent";

// Sets `state` from payload[group][member] when present: a known value, or
// "" for one outside `known`.
void Take(const nlohmann::json& payload, const char* group, const char* member,
          const std::vector<std::string_view>& known, std::string& state) {
  if (!payload.is_object()) return;
  const auto g = payload.find(group);
  if (g == payload.end() || !g->is_object()) return;
  const auto m = g->find(member);
  if (m == g->end()) return;
  const std::string value = m->is_string() ? m->get<std::string>() : "";
  state = std::find(known.begin(), known.end(), value) != known.end() ? value : "";
}

}  // namespace

const std::vector<std::string_view>& DeviceStates() {
  static const std::vector<std::string_view> states = {"online",         "offline",       "powerOff",    "noDevice",
                                                       "hardwareError",  "userError",     "deviceBusy",  "fraudAttempt",
                                                       "potentialFraud", "starting"};
  return states;
}

const std::vector<std::string_view>& MediaStates() {
  static const std::vector<std::string_view> states = {"unknown", "present", "notPresent", "jammed", "entering", "latched"};
  return states;
}

const std::vector<std::string_view>& ChipPowerStates() {
  static const std::vector<std::string_view> states = {"unknown",  "online",        "busy", "poweredOff",
                                                       "noDevice", "hardwareError", "noCard"};
  return states;
}

StatusFollower::StatusFollower(asio::io_context& io, std::string service)
    : socket_(io), service_(std::move(service)) {}

void StatusFollower::Start() {
  if (active_) return;
  // One attempt without waiting: a service that does not take it now is
  // reported as not answering, and the next scrape tries again.
  LocalConnectResult result;
  const int fd = TryConnectLocal(xfs_host::EndpointPath(service_), result);
  if (fd < 0 || !AdoptLocalSocket(socket_, fd)) return;
  active_ = true;
  ++run_;
  AskStatus();
}

void StatusFollower::Stop() { Reset(); }

void StatusFollower::Reset() {
  error_code ignored;
  socket_.close(ignored);
  active_ = false;
  in_.clear();
  view_ = ServiceView{};
}

void StatusFollower::AskStatus() {
  request_ = xfs_host::CommandLine(kStatusCommand, 1) + "\n";
  asio::async_write(socket_, asio::buffer(request_), [self = shared_from_this(), run = run_](error_code error, std::size_t) {
    if (error && self->Current(run)) self->Reset();
  });
  ReadLine();
}

void StatusFollower::ReadLine() {
  asio::async_read_until(socket_, asio::dynamic_buffer(in_, kMaxLineBytes), '\n',
                         [self = shared_from_this(), run = run_](error_code error, std::size_t length) {
                           if (!self->Current(run)) return;
                           if (error) return self->Reset();
                           self->OnLine(std::string_view(self->in_).substr(0, length - 1));
                           self->in_.erase(0, length);
                           self->ReadLine();
                         });
}

void StatusFollower::OnLine(std::string_view line) {
  const auto message = nlohmann::json::parse(line, nullptr, false);
  if (!message.is_object()) return;
  const auto header = message.find("header");
  if (header == message.end() || !header->is_object()) return;
  const std::string type = header->value("type", "");
  const std::string name = header->value("name", "");
  const auto payloadIt = message.find("payload");
  const nlohmann::json payload = payloadIt == message.end() ? nlohmann::json::object() : *payloadIt;
  if (type == "completion" && name == kStatusCommand) {
    if (header->value("completionCode", "") != "success") return;
    view_ = ServiceView{};
    view_.answering = true;
  } else if ((type != "unsolicited" && type != "event") || name != kStatusEvent) {
    return;
  }
  Take(payload, "common", "device", DeviceStates(), view_.device);
  Take(payload, "cardReader", "media", MediaStates(), view_.media);
  Take(payload, "cardReader", "chipPower", ChipPowerStates(), view_.chipPower);
}

}  // namespace atmhub::metrics
