#pragma once
// The simulated board's register block at physical address 0x41500000: the
// file phys/41500000.bin of the device root, 76 bytes. The 32-bit
// little-endian word at offset 8 holds the board type in its low byte.
//
// Thread-safe (plain file operations).
#include <cstddef>
#include <cstdint>

namespace board_files {

inline constexpr std::uint64_t kBoardRegisterAddress = 0x41500000;
inline constexpr std::size_t kBoardRegisterBytes = 76;
inline constexpr std::size_t kBoardTypeOffset = 8;

// Writes `type` (0..255) as the board type word, creating the block
// zero-filled when missing (or resizing a block of the wrong size). False on
// an I/O failure.
bool WriteBoardType(int type);

// Reads the board type (the low byte of the word). False when the block is
// missing or has the wrong size.
bool ReadBoardType(int& type);

}  // namespace board_files
