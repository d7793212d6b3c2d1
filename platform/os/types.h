#pragma once
// Fixed-width names for the integer types the device code is written in.
// All of them have the sizes the original 32-bit platform gave them, so
// records copied byte for byte keep their layout.
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;

static_assert(sizeof(BOOL) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4);
