// atmctl xfs: talks to the services, on their local endpoints
// (xfs/<service>.sock in the device root) or through atmhub by ws:// or
// wss:// URI: lists them, discovers publishers, sends one command, or
// watches unsolicited events.
#include <algorithm>
#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "xfs_host/client.h"
#include "xfs_host/command_line.h"
#include "command.h"
#include "xfs_host/endpoint.h"
#include "json_payload.h"
#include "xfs_host/message_versions.h"
#include "number_args.h"
#include "os/device_root.h"
#include "xfs_connection.h"
#include "xfs_discover.h"

namespace atmctl {
namespace {

using nlohmann::json;

constexpr const char* kXfsHelp =
    "usage: atmctl xfs list\n"
    "       atmctl xfs discover [HOST[:PORTS]] [--tls] [--cacert PEM]\n"
    "       atmctl xfs send SERVICE NAME [PAYLOAD-JSON] [--timeout MS] [--command-version V]\n"
    "                       [--cacert PEM]\n"
    "       atmctl xfs watch SERVICE [--cacert PEM]\n\n"
    "SERVICE is a service name (its local endpoint in the device root) or a\n"
    "service URI ws://HOST:PORT/xfs4iot/v1.0/NAME/ (wss:// with TLS) as atmhub\n"
    "publishes it. --cacert trusts the PEM certificates in that file for wss://\n"
    "instead of the system's authorities.\n\n"
    "list     lists the service endpoints of the device root and whether a\n"
    "         service listens on each.\n"
    "discover probes the ports of HOST (default 127.0.0.1; ports 5846-5856 unless\n"
    "         given, e.g. 127.0.0.1:6000 or localhost:6000-6010) at once for a\n"
    "         service publisher, as an XFS4IoT client does, and prints each\n"
    "         publisher that answers with the service URIs it lists. --tls\n"
    "         probes wss://. Without HOST it asks the atmhub of the device root\n"
    "         first, at the address it recorded in xfs/atmhub.json.\n"
    "send     sends the command NAME (\"Interface.Command\") with the JSON object\n"
    "         PAYLOAD (default: none) to the service SERVICE and prints every\n"
    "         message it answers with, one JSON line each: the acknowledge, the\n"
    "         events and the completion. --timeout asks the service to give up\n"
    "         after MS milliseconds. The command goes out at the version the\n"
    "         services accept it (as Common.Capabilities lists);\n"
    "         --command-version sends it as version V (\"major.minor\") instead.\n"
    "         Exits 0 when the completion is success, 1 otherwise.\n"
    "watch    prints the service's unsolicited events (status changes, card\n"
    "         removal), one JSON line each, until interrupted. They have the\n"
    "         type \"unsolicited\", or \"event\" when the registry value\n"
    "         UnsolicitedAsEvent under HKLM\\SOFTWARE\\ATM\\XFS4IoT is 1.\n\n"
    "Examples:\n"
    "  atmctl xfs list\n"
    "  atmctl xfs discover\n"
    "  atmctl xfs send CardReader1 Common.Status\n"
    "  atmctl xfs send CardReader1 Common.Capabilities\n"
    "  atmctl xfs send ws://127.0.0.1:5846/xfs4iot/v1.0/CardReader1/ Common.Status\n"
    "  atmctl xfs send CardReader1 CardReader.ReadRawData '{\"track1\":true,\"track2\":true}' --timeout 30000\n"
    "  atmctl xfs send TextTerminal1 TextTerminal.Write '{\"posX\":0,\"posY\":0,\"text\":\"HELLO\"}'\n"
    "  atmctl xfs watch CardReader1\n";

// One constant is enough because Send issues a single command per connection. It must differ from
// 0, the value read for messages that carry no request id.
constexpr std::int64_t kRequestId = 1;

// A service counts as listening when its endpoint accepts a connection; no command is sent to it.
// The exit status is 0 even when no endpoint exists or none listens, so scripts must read the
// text.
int List() {
  for (const auto& name : xfs_host::EndpointNames()) {
    xfs_host::Client probe;
    const bool live = probe.Connect(xfs_host::EndpointPath(name));
    std::cout << name << (live ? "  listening" : "  not running") << "\n";
  }
  return kExitOk;
}

// Works in three stages: sort the arguments, connect, then print answers until one decides the
// exit status. Bad options, a wrong argument count and a malformed payload all return before the
// connection is made, so nothing has been sent in those cases.
int Send(const Args& args) {
  std::vector<std::string> positional;
  std::int64_t timeoutMs = 0;
  std::string caFile;
  std::string version;
  // Options may stand before, between or after the positional arguments. Each option that takes a
  // value moves i past it, so the value is not mistaken for a positional argument. A repeated
  // option overrides the earlier one.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--cacert") {
      if (i + 1 >= args.size()) return UsageError("xfs send: --cacert needs a PEM file");
      caFile = args[++i];
    } else if (args[i] == "--timeout") {
      // The range is that of an unsigned 32-bit number, 0 to 4294967295. With negative values
      // excluded, the later cast to an unsigned type keeps the number unchanged. Giving 0 is the
      // same as leaving the option out.
      if (i + 1 >= args.size() || !ParseNumberArg(args[i + 1], 0, 0xFFFFFFFFLL, timeoutMs)) {
        return UsageError("xfs send: --timeout needs a number of milliseconds");
      }
      ++i;
    } else if (args[i] == "--command-version") {
      // MajorVersion serves only as a check of the form; the text itself is passed on. Without the
      // option the version stays empty.
      if (i + 1 >= args.size() || !xfs_host::MajorVersion(args[i + 1])) {
        return UsageError("xfs send: --command-version needs a version \"major.minor\", such as 3.0");
      }
      version = args[++i];
    } else if (IsOption(args[i])) {
      // A leading '-' marks an option. This does not get in the way of a payload, since a JSON
      // object begins with '{'.
      return UsageError("xfs send: unknown option '" + args[i] + "' (try 'atmctl xfs --help')");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() < 2 || positional.size() > 3) {
    return UsageError("xfs send: expected SERVICE NAME [PAYLOAD-JSON] (try 'atmctl xfs --help')");
  }
  // A command without a payload argument goes out with an empty object.
  json payload = json::object();
  if (positional.size() == 3) {
    std::string problem;
    if (!ParseJsonObject(positional[2], payload, problem)) {
      return UsageError("xfs send: the payload is not a JSON object: " + problem);
    }
  }
  int status = kExitOk;
  // A null connection means failure, and the exit status to return is then taken from status.
  const auto connection = ConnectXfs("xfs send", positional[0], caFile, status);
  if (!connection) return status;

  const std::string command =
      xfs_host::CommandLine(positional[1], kRequestId, payload, static_cast<std::uint64_t>(timeoutMs), version);
  if (!connection->Send(command)) return Failure("xfs send: connection lost");
  std::string line;
  // The loop skips whatever does not settle the command. For example, an acknowledge without a
  // status, an event and then a completion with "success" print three lines and exit with 0.
  while (connection->Read(line, -1)) {
    // Printing comes before parsing, so lines that are not JSON or belong to another request are
    // shown too. std::endl flushes each line, so a program reading through a pipe sees it at once.
    std::cout << line << std::endl;
    // With false as the last argument, malformed text yields a discarded value instead of an
    // exception.
    const json message = json::parse(line, nullptr, false);
    if (message.is_discarded()) continue;
    const json messageHeader = message.value("header", json::object());
    // A missing request id reads as 0, which never equals kRequestId, so unsolicited messages
    // without one cannot end the command.
    if (messageHeader.value("requestId", std::int64_t{0}) != kRequestId) continue;
    const std::string type = messageHeader.value("type", "");
    // A status in the acknowledge means the service refused the command, so waiting for a
    // completion would be pointless. A plain acknowledge only confirms receipt, and reading goes
    // on.
    if (type == "acknowledge" && messageHeader.contains("status")) return kExitFailed;
    if (type == "completion") return messageHeader.value("completionCode", "") == "success" ? kExitOk : kExitFailed;
  }
  // Reached when reading ends with neither a refusal nor a completion, so the outcome of the
  // command is unknown to the caller.
  return Failure("xfs send: the service closed the connection before completing the command");
}

// Sends no command: it connects and prints every line that arrives, without parsing or filtering.
int Watch(const Args& args) {
  std::string caFile;
  Args positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A --cacert in last place has no value, fails this test and falls through to the option
    // branch, which is why that message also says "incomplete".
    if (args[i] == "--cacert" && i + 1 < args.size()) {
      caFile = args[++i];
    } else if (IsOption(args[i])) {
      return UsageError("xfs watch: unknown or incomplete option '" + args[i] + "' (try 'atmctl xfs --help')");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 1) return UsageError("xfs watch: expected SERVICE (try 'atmctl xfs --help')");
  int status = kExitOk;
  const auto connection = ConnectXfs("xfs watch", positional[0], caFile, status);
  if (!connection) return status;
  std::string line;
  while (connection->Read(line, -1)) std::cout << line << std::endl;
  // Watching is meant to end by interruption, so the end of the stream is reported as a failure
  // even after events were printed.
  return Failure("xfs watch: the service closed the connection");
}

int Run(const Args& args) {
  if (args.empty()) return UsageError("xfs: expected list, discover, send or watch (try 'atmctl xfs --help')");
  // The check above guarantees at least one entry, so begin() + 1 is valid; with one entry, rest
  // is empty.
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "list") return rest.empty() ? List() : UsageError("xfs list: takes no arguments");
  // The remaining arguments are passed on unchecked, so discover handles its own options.
  if (args[0] == "discover") return DiscoverPublishers(rest);
  if (args[0] == "send") return Send(rest);
  if (args[0] == "watch") return Watch(rest);
  return UsageError("xfs: unknown command '" + args[0] + "' (try 'atmctl xfs --help')");
}

const AtmctlCommand kXfs{{"xfs", "send commands to the services and watch their events", kXfsHelp, Run}};

}  // namespace
}  // namespace atmctl
