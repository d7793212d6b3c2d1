#pragma once
// Chip data as the trace shows it: "%02X " for each byte ("00 A4 04 00 "),
// with the PIN of a VERIFY or CHANGE REFERENCE DATA command and the
// card-holder data of chip answers (card number, track data, name) shown as
// '*' digits, as os/chip_log.h describes. Pure; thread-safe.
#include <cstddef>
#include <string>

#include "os/types.h"

namespace veldrix {

// A chip command sent to the card.
std::wstring ChipCommandForTrace(const BYTE* bytes, std::size_t length);

// A chip answer (response data and status word).
std::wstring ChipAnswerForTrace(const BYTE* bytes, std::size_t length);

}  // namespace veldrix
