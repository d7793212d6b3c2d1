#pragma once
// Physical memory blocks of the board: the file phys/<address in hex>.bin of
// the device root (lower-case hex, no prefix: 0x41500000 -> "41500000.bin"),
// mapped read-write and shared.
#include <cstddef>
#include <cstdint>

namespace os {

// Maps `size` bytes at `physAddress`. Null when the file is missing or its size
// differs from `size`.
void* MapPhysical(std::uint64_t physAddress, std::size_t size);
void UnmapPhysical(void* block, std::size_t size);

}  // namespace os
