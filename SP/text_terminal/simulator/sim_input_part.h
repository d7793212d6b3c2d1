#pragma once
// The input part of the shared block: the simulator appends key codes and
// raises the count; the service reads the newest code, trims and zeroes it.
// In this process the window procedure's thread and the command thread both
// touch it, so every byte is read and written as a relaxed atomic.
// A null view reads as empty and is never written.
#include <cstdint>

namespace sim_input {

// The key count n.
std::uint8_t Count(const void* view);
// The newest key code: the byte at offset 1048 + n (0 when n is 0).
std::uint8_t NewestKey(const void* view);
// Drops the newest two entries (the erased character and the erasing key):
// n becomes 0 when it was 0 or 1, else n - 2, and the two codes after the
// new count are zeroed.
void TrimAfterErase(void* view);
// Zeroes the key count and every key code.
void Zero(void* view);

}  // namespace sim_input
