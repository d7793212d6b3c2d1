/*
 * Groups flat lists of message names into one JSON entry per interface, commands first, so an
 * interface with events alone comes after those with commands.
 */
#include "interfaces.h"

#include "message_versions.h"

namespace xfs_host {

using nlohmann::json;

json InterfacesPayload(const std::vector<std::string>& commands, const std::vector<std::string>& events,
                       std::size_t maximumRequests) {
  json interfaces = json::array();
  // The reference points into the array, and a later push_back may move its elements, so use it
  // before the next call.
  auto entryOf = [&](const std::string& messageName) -> json& {
    // "Common.Status" gives "Common"; a name without a dot is kept whole.
    const std::string name = messageName.substr(0, messageName.find('.'));
    for (auto& entry : interfaces) {
      if (entry["name"] == name) return entry;
    }
    interfaces.push_back({{"name", name},
                          {"commands", json::object()},
                          {"events", json::object()},
                          {"maximumRequests", maximumRequests}});
    return interfaces.back();
  };
  for (const auto& command : commands) {
    entryOf(command)["commands"][command] = {{"versions", {CurrentCommandVersions(command).command}}};
  }
  for (const auto& event : events) {
    entryOf(event)["events"][event] = {{"versions", {CurrentEventVersion(event)}}};
  }
  return interfaces;
}

}  // namespace xfs_host
