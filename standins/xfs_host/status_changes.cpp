/*
 * Compares two JSON values recursively and collects the new values of changed members.
 */
#include "status_changes.h"

namespace xfs_host {

using nlohmann::json;

json ChangedMembers(const json& before, const json& after) {
  json changes = json::object();
  if (!after.is_object()) return changes;
  for (const auto& [name, value] : after.items()) {
    const auto old = before.is_object() ? before.find(name) : before.end();
    if (old != before.end() && *old == value) continue;
    if (value.is_object() && old != before.end() && old->is_object()) {
      json inner = ChangedMembers(*old, value);
      // From {"a":{"x":1,"y":2}} to {"a":{"x":1,"y":3}} the result is {"a":{"y":3}}.
      if (!inner.empty()) changes[name] = std::move(inner);
    } else {
      changes[name] = value;
    }
  }
  return changes;
}

}  // namespace xfs_host
