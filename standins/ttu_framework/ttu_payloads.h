#pragma once
// The text terminal's XFS records as message payloads. Pure and thread-safe.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "xfs/xfs_ttu.h"

namespace ttu_framework {

// Common.Status: common.device, textTerminal display size, keyboard and key
// lock (left out when not available), lights "led1" to "led8" at position
// "default" with their flash rate, xfs3 raw words (LEDs included).
nlohmann::json StatusPayload(const WFSTTUSTATUS& status);

// The LED command of a flash rate name ("off", "slow", "medium", "quick",
// "continuous").
std::optional<WORD> FlashRateFromName(std::string_view name);

// Common.Capabilities: textTerminal type, resolutions (from the
// null-terminated list, entries of size 0 left out), keyLock, cursor and
// forms, and xfs3 with the raw record; the host adds the interfaces.
nlohmann::json CapabilitiesPayload(const WFSTTUCAPS& caps);

// TextTerminal.GetKeyDetail: keys, and commandKeys as an object of
// {"terminate": bool} by key name (Enter and Cancel end a read). The command
// key list is read up to its terminating 0 (at most 256 entries); a number
// without a name is left out.
nlohmann::json KeyDetailPayload(const WFSTTUKEYDETAIL& detail);

}  // namespace ttu_framework
