#pragma once
// Parsing of numeric command arguments shared by atmctl's command groups.
#include <cstdint>
#include <string>

namespace atmctl {

// Parses a decimal number, or a hexadecimal one written with "0x", between
// `min` and `max`. False on anything else (signs, spaces, overflow).
bool ParseNumberArg(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& value);

}  // namespace atmctl
