#pragma once
// The card reader's XFS records as message payloads, and the names of their
// values. Pure and thread-safe.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "xfs/xfs_idc.h"

namespace idc_framework {

// Payload of Common.Status: common.device, cardReader.media/security/chipPower
// (values without a name are left out), xfs3 with the raw words and the extra
// values.
nlohmann::json StatusPayload(const WFSIDCSTATUS& status, const std::map<std::string, std::string>& extra);

// Payload of Common.Capabilities: cardReader (type, tracks, chip protocols and
// power actions) and xfs3 with the raw record; the host adds the interfaces.
nlohmann::json CapabilitiesPayload(const WFSIDCCAPS& caps);

// The parts of a Common.StatusChangedEvent: only the device, media, security
// and chip power values that differ between `before` and `after`; empty when nothing
// changed.
nlohmann::json StatusChanges(const WFSIDCSTATUS& before, const WFSIDCSTATUS& after);

// Data status names: "dataMissing", "dataInvalid", "dataTooLong" ("ok" for DATAOK).
std::string DataStatusName(WORD status);

// Chip protocol names ("chipT0" 0x0001 ... "chipTypeNFC" 0x0040).
std::optional<WORD> ChipProtocolFromName(const std::string& name);
std::optional<std::string> ChipProtocolName(WORD protocol);

}  // namespace idc_framework
