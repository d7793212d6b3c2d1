/*
 * Builds the one-line JSON text of a command from its header fields and payload.
 */
#include "command_line.h"

#include "message_versions.h"

namespace xfs_host {

std::string CommandLine(const std::string& name, std::int64_t requestId, const nlohmann::json& payload,
                        std::uint64_t timeoutMs, const std::string& version) {
  const std::string sentVersion = version.empty() ? std::string(CurrentCommandVersions(name).command) : version;
  nlohmann::json header = {{"type", "command"}, {"name", name}, {"requestId", requestId}, {"version", sentVersion}};
  if (timeoutMs > 0) header["timeout"] = timeoutMs;
  nlohmann::json message = {{"header", header}};
  if (payload.is_object() && !payload.empty()) message["payload"] = payload;
  // Indent -1 keeps the message on one line, as the newline ends it on the wire. Invalid UTF-8 is
  // replaced, where dump would otherwise throw.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace xfs_host
