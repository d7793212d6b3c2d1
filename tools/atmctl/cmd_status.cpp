// atmctl status: what runs in this device root. The services are the
// endpoints in xfs/ that answer, each with the device status it reports to
// Common.Status; then the network front atmhub with its publisher address;
// the simulators are the terminal simulator (its control socket), the PIN
// pad window and the simulated card reader's state.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "xfs_host/client.h"
#include "xfs_host/command_line.h"
#include "command.h"
#include "xfs_host/endpoint.h"
#include "state/hub_state_file.h"
#include "os/device_root.h"
#include "os/winmsg.h"
#include "reader/state/reader_state.h"
#include "terminal/control_client.h"

namespace atmctl {
namespace {

using nlohmann::json;

constexpr const char* kStatusHelp =
    "usage: atmctl status\n\n"
    "Shows what runs in the device root ($ATM_ROOT):\n"
    "  services    every endpoint in xfs/: whether a service answers on it and,\n"
    "              if so, its Common.Status (device state, and the media, chip\n"
    "              or display values it reports)\n"
    "  network     atmhub, the XFS4IoT network front, with the address of its\n"
    "              service publisher\n"
    "  simulators  the terminal simulator (connection to its service, LEDs),\n"
    "              the PIN pad window \"MyPinPad\", and the simulated card\n"
    "              reader (cable, card, latch)\n"
    "Exit status: 0 when the report was made, 1 when the device root does not\n"
    "exist or may not be read by the caller, 2 for bad arguments.\n"
    "The installed services use the root /var/lib/atm, which only its owner\n"
    "'atm' and root may read.\n\n"
    "Examples:\n"
    "  atmctl status\n"
    "  ATM_ROOT=/tmp/atm-demo atmctl status\n"
    "  sudo -u atm ATM_ROOT=/var/lib/atm atmctl status\n";

constexpr int kAnswerWaitMs = 3000;
constexpr std::int64_t kRequestId = 1;

// A status value in words: a text as it is; a record (a light's
// {"default":{"flashRate":"off"}}) as its texts joined by '/'; else as JSON.
std::string DescribeValue(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object() || value.empty()) return value.dump();
  std::string text;
  for (const auto& [name, member] : value.items()) text += (text.empty() ? "" : "/") + DescribeValue(member);
  return text;
}

// The named values of a status payload, the common ones first: "device
// online, media present, ...". The raw words under xfs3 are left out.
std::string DescribeStatus(const json& payload) {
  std::vector<std::string> parts;
  auto describe = [&parts](const json& values) {
    for (const auto& [name, value] : values.items()) parts.push_back(name + " " + DescribeValue(value));
  };
  if (payload.contains("common") && payload["common"].is_object()) describe(payload["common"]);
  for (const auto& [group, values] : payload.items()) {
    if (group != "common" && group != "xfs3" && values.is_object()) describe(values);
  }
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// Asks one service for its status; the line to print.
std::string ServiceLine(const std::string& name) {
  xfs_host::Client client;
  if (!client.Connect(xfs_host::EndpointPath(name))) return "not running";
  if (!client.Send(xfs_host::CommandLine("Common.Status", kRequestId))) return "running, connection lost";
  std::string line;
  while (client.ReadLine(line, kAnswerWaitMs)) {
    const json message = json::parse(line, nullptr, false);
    if (message.is_discarded()) continue;
    const json answer = message.value("header", json::object());
    if (answer.value("requestId", std::int64_t{0}) != kRequestId) continue;
    if (answer.value("type", "") == "acknowledge" && answer.contains("status")) {
      return "running, status refused (" + answer.value("status", json()).dump() + ")";
    }
    if (answer.value("type", "") != "completion") continue;
    const std::string code = answer.value("completionCode", "");
    if (code != "success") return "running, status failed (" + code + ")";
    return "running: " + DescribeStatus(message.value("payload", json::object()));
  }
  return "running, no status answer within " + std::to_string(kAnswerWaitMs / 1000) + " s";
}

// "key=value" lines of the simulator's state answer.
std::string StateValue(const std::string& state, const std::string& key) {
  std::istringstream lines(state);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "?";
}

std::string TerminalLine() {
  std::string state;
  if (!vexbox::AskTerminal("state", state) || state.rfind("ok\n", 0) != 0) return "not running";
  return "running (window " + StateValue(state, "title") + ", service " + StateValue(state, "connection") +
         ", LEDs " + StateValue(state, "leds") + ", reading " + StateValue(state, "reading") + ")";
}

std::string HubLine() {
  std::string publisher;
  if (!atmhub::FindRunningHub(publisher)) return "not running";
  return publisher.empty() ? "starting" : "running, service publisher at " + publisher;
}

std::string PinPadLine() {
  const os::WindowHandle window = os::FindWindowByTitle("MyPinPad");
  return window == os::kNoWindow ? "not running" : "running (window " + std::to_string(window) + ")";
}

std::string ReaderLine() {
  reader_sim::ReaderState state;
  std::string error;
  if (!reader_sim::ReadState(state, error)) return "state unreadable (" + error + ")";
  std::string line = std::string(state.plugged ? "plugged in" : "unplugged") + ", ";
  if (!state.card) {
    line += "no card";
  } else {
    line += state.cardAtEntrance ? "card at the entrance" : "card inside";
  }
  if (state.latched) line += ", latched";
  if (state.chipPowered) line += ", chip powered";
  if (!state.faults.empty()) line += ", " + std::to_string(state.faults.size()) + " fault(s) pending";
  return line;
}

int RunStatus(const Args& args) {
  if (!args.empty()) return UsageError("status: takes no arguments (try 'atmctl status --help')");
  // The dispatcher has checked that the root exists, is initialised and may
  // be read.
  const auto root = os::DeviceRoot();
  std::cout << "device root: " << root.string() << "\n\nservices:\n";
  const auto names = xfs_host::EndpointNames();
  if (names.empty()) std::cout << "  (none)\n";
  for (const auto& name : names) std::cout << "  " << name << ": " << ServiceLine(name) << "\n";
  std::cout << "\nnetwork:\n  atmhub: " << HubLine() << "\n";
  std::cout << "\nsimulators:\n"
            << "  terminal simulator: " << TerminalLine() << "\n"
            << "  PIN pad window: " << PinPadLine() << "\n"
            << "  card reader: " << ReaderLine() << "\n";
  return kExitOk;
}

const AtmctlCommand kStatus{{"status", "what runs in this device root, with each service's device status", kStatusHelp,
                             RunStatus}};

}  // namespace
}  // namespace atmctl
