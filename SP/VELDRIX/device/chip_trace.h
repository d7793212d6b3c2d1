#pragma once
// Hexadecimal renderings of chip data for the trace. Pure; thread-safe.
#include <cstddef>
#include <string>

#include "os/types.h"

namespace veldrix {

// "%02X " for each byte ("00 A4 04 00 ").
std::wstring HexBytes(const BYTE* bytes, std::size_t length);

// A chip command as HexBytes, except that a VERIFY or CHANGE REFERENCE DATA
// command (INS byte 0x20 or 0x24), which carries the customer's PIN, shows
// only its first five bytes (CLA INS P1 P2 Lc) and "** " for each further one.
std::wstring ChipCommandForTrace(const BYTE* bytes, std::size_t length);

}  // namespace veldrix
