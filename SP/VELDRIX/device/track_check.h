#pragma once
// The length checks ReadTrack applies to the tracks it has read, as a pure
// function so they can be tested as a table. Thread-safe.
#include <string>

#include "os/types.h"

namespace veldrix {

// Capacities the checks use: track 1 76, track 2 37, track 3 104 bytes.
inline constexpr WORD kTrackCheckCapacity[3] = {76, 37, 104};

// Checks the three track lengths against the XFS read mask (0x0001, 0x0002,
// 0x0004). Returns the finding to trace (for example " Track 1 is Empty! ")
// or an empty text when the tracks pass.
std::wstring FindTrackDataFault(WORD mask, WORD length1, WORD length2, WORD length3);

}  // namespace veldrix
