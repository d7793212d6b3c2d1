/*
 * Keeps the latest status of one service in view_ over a local connection. Start() connects and
 * sends one status command; its completion fills the view, and change events on the same
 * connection update it until an error or Stop() clears it. Callbacks hold their Run and compare it
 * with run_, so those of an earlier connection leave the current one alone. Nothing reconnects by
 * itself; that takes another Start().
 */
#include "metrics/status_follower.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "xfs_host/command_line.h"
#include "xfs_host/endpoint.h"
#include "server/line_reader.h"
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
  // What is absent leaves the state as it was: an event that carries only the media state changes
  // that and keeps device and chip power.
  if (!payload.is_object()) return;
  const auto g = payload.find(group);
  if (g == payload.end() || !g->is_object()) return;
  const auto m = g->find(member);
  if (m == g->end()) return;
  // A member that is not a string, null included, is treated like an unknown value and clears the
  // state.
  const std::string value = m->is_string() ? m->get<std::string>() : "";
  state = std::find(known.begin(), known.end(), value) != known.end() ? value : "";
}

}  // namespace

// Built on first use and kept until the program ends, so the reference stays valid. The strings
// are matched exactly against the service's messages and also become label values, so changing one
// affects both.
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

// One connection to the service: a run of its own, so a completion of an
// earlier run finds its run gone and does nothing.
struct StatusFollower::Run {
  explicit Run(asio::io_context& io) : socket(io), in(kMaxLineBytes) {}
  asio::local::stream_protocol::socket socket;
  LineReader in;
  const std::string request = xfs_host::CommandLine(kStatusCommand, 1) + "\n";
};

StatusFollower::StatusFollower(asio::io_context& io, std::string service) : io_(io), service_(std::move(service)) {}

void StatusFollower::Start() {
  if (run_) return;
  // One attempt without waiting: a service that does not take it now is
  // reported as not answering, and the next scrape tries again.
  LocalConnectResult result;
  const int fd = TryConnectLocal(xfs_host::EndpointPath(service_), result);
  if (fd < 0) return;
  auto run = std::make_shared<Run>(io_);
  if (!AdoptLocalSocket(run->socket, fd)) return;
  // Set only when the socket is in place, so a failed attempt leaves run_ empty and the next
  // Start() tries again.
  run_ = run;
  AskStatus(run);
}

void StatusFollower::Stop() {
  // Without this, a scrape after a lost connection would still report the last known state.
  view_ = ServiceView{};
  if (!run_) return;
  error_code ignored;
  // Closing cancels the pending read and write; their callbacks then find that run_ no longer
  // holds their run. The error code keeps a failed close from throwing.
  run_->socket.close(ignored);
  run_.reset();
}

void StatusFollower::AskStatus(const std::shared_ptr<Run>& run) {
  // asio::buffer does not copy the request, so the captured run keeps it alive until the write has
  // finished.
  asio::async_write(run->socket, asio::buffer(run->request),
                    [self = shared_from_this(), run](error_code error, std::size_t) {
                      if (error && run == self->run_) self->Stop();
                    });
  ReadLines(run);
}

// Each finished read starts the next one, so reading ends as soon as an error comes or the run has
// been replaced.
void StatusFollower::ReadLines(const std::shared_ptr<Run>& run) {
  run->in.ReadSome(
      run->socket,
      [self = shared_from_this(), run](std::string_view line) {
        if (run == self->run_) self->OnLine(line);
      },
      [self = shared_from_this(), run](error_code error) {
        if (run != self->run_) return;  // stopped, maybe started again since
        if (error) return self->Stop();
        self->ReadLines(run);
      });
}

void StatusFollower::OnLine(std::string_view line) {
  // Parses without exceptions: a malformed line gives a discarded value, which is no object and is
  // skipped.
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
    // A completion replaces the whole view, so a state it does not mention ends up empty, while an
    // event is laid over the view as it stands.
    view_ = ServiceView{};
    // Set nowhere else, so a change event that comes before the completion does not make the
    // service count as answering.
    view_.answering = true;
  } else if ((type != "unsolicited" && type != "event") || name != kStatusEvent) {
    return;
  }
  Take(payload, "common", "device", DeviceStates(), view_.device);
  Take(payload, "cardReader", "media", MediaStates(), view_.media);
  Take(payload, "cardReader", "chipPower", ChipPowerStates(), view_.chipPower);
}

}  // namespace atmhub::metrics
