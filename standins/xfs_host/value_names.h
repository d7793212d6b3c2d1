#pragma once
// Names of values shared by every service class, and a small helper for the
// value tables of each class. Pure and thread-safe.
#include <optional>
#include <string>
#include <string_view>

#include "os/types.h"

namespace xfs_host {

struct NamedValue {
  WORD value;
  const char* name;
};

// The name of `value` in `table`, or nothing.
template <std::size_t N>
std::optional<std::string> NameOf(const NamedValue (&table)[N], WORD value) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return std::nullopt;
}

// The value named `name` in `table`, or nothing.
template <std::size_t N>
std::optional<WORD> ValueOf(const NamedValue (&table)[N], std::string_view name) {
  for (const auto& entry : table) {
    if (name == entry.name) return entry.value;
  }
  return std::nullopt;
}

// common.device: "online", "offline", "powerOff", "noDevice",
// "hardwareError", "userError", "deviceBusy".
std::optional<std::string> DeviceStateName(WORD fwDevice);

}  // namespace xfs_host
