#pragma once
// What changed between two status payloads, for Common.StatusChangedEvent.
// Pure and thread-safe.
#include <nlohmann/json.hpp>

namespace xfs_host {

// The members of `after` whose value differs from `before`: objects are
// compared member by member and keep only what changed inside them; any other
// value (text, number, array) goes whole when it differs. A member that
// `after` no longer has is left out. Empty when nothing changed.
nlohmann::json ChangedMembers(const nlohmann::json& before, const nlohmann::json& after);

}  // namespace xfs_host
