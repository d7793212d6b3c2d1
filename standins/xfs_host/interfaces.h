#pragma once
// The interfaces list of Common.Capabilities. Pure and thread-safe.
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace xfs_host {

// One entry per interface (the part of a message name before the dot, in
// order of first appearance): its commands and events, each with the
// versions the service accepts or sends, and the most requests the service
// queues.
nlohmann::json InterfacesPayload(const std::vector<std::string>& commands, const std::vector<std::string>& events,
                                 std::size_t maximumRequests);

}  // namespace xfs_host
