#pragma once
// One client line through a service framework's host side, in-process: the
// envelope and header are parsed, an accepted command of a known name runs
// through the framework's handler, and the acknowledge, event and completion
// lines are built as they would be sent. Header-only, so each fuzz program
// uses the message code of the framework library it links.
#include <cstdint>
#include <string>
#include <string_view>

#include "command_context.h"
#include "message.h"
#include "service_handler.h"

namespace fuzz_support {

inline void RunMessageLine(xfs_host::ServiceHandler& handler, const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  xfs_host::CommandMessage command;
  const xfs_host::AckStatus ack = xfs_host::ParseCommand(line, command);
  std::string sent = xfs_host::AcknowledgeLine(command, ack);
  if (ack != xfs_host::AckStatus::Accepted || handler.Route(command.name) == xfs_host::CommandRoute::Unknown) return;
  xfs_host::CommandContext context(command, [&sent](std::string event) { sent += event; });
  handler.Execute(context);
  sent += xfs_host::CompletionLine(command, context.TakeCompletion());
}

}  // namespace fuzz_support
