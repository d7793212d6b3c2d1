#pragma once
// What a service class (card reader, text terminal) plugs into the host: which
// commands it knows, how it runs them, its start and end, and its periodic
// status poll.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_context.h"

namespace xfs_host {

enum class CommandRoute {
  Unknown,    // completes invalidCommand
  Immediate,  // runs at once on the thread of the connection that sent it
  Queued,     // runs on the command thread, one at a time, in arrival order
};

// Sends unsolicited events to every connected client. Thread-safe, never blocks.
class UnsolicitedSink {
 public:
  virtual ~UnsolicitedSink() = default;
  virtual void SendUnsolicited(const std::string& eventName, const nlohmann::json& payload) = 0;
};

class ServiceHandler {
 public:
  virtual ~ServiceHandler() = default;

  // The route of a command name. Called on connection threads: must not
  // touch the device.
  virtual CommandRoute Route(const std::string& name) const = 0;
  // The commands it routes and the events it sends (with or without a
  // command), for the interfaces list of Common.Capabilities; Common.Cancel is
  // the host's own and listed by it. Called once, after a successful Startup
  // and before the endpoint takes connections, on the command thread.
  virtual std::vector<std::string> CommandNames() const = 0;
  virtual std::vector<std::string> EventNames() const = 0;
  // Runs one command on the thread its route names and leaves its completion
  // in `context`. The host holds no lock meanwhile. Immediate commands of
  // different connections may run at the same time, beside the queued one,
  // but never before Startup has returned or once Shutdown has begun.
  virtual void Execute(CommandContext& context) = 0;
  // Runs first on the command thread. 0 lets the service run; anything else
  // ends it with that exit code (Shutdown is then not called).
  virtual int Startup() = 0;
  // Runs last on the command thread, after the last command has returned.
  virtual void Shutdown() = 0;
  // Poll() runs on the host's timer thread every PollIntervalMs() real
  // milliseconds (0: never) and soon after each queued command.
  virtual std::uint32_t PollIntervalMs() const { return 0; }
  virtual void Poll() {}
  // Called once by the host before Startup, with where unsolicited events go.
  virtual void Attach(UnsolicitedSink& sink) { (void)sink; }
};

}  // namespace xfs_host
