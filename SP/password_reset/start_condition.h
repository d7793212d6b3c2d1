#pragma once
// The checks that decide whether the utility may offer the reset.
#include <cstddef>
#include <cstdint>

#include "os/types.h"

// Physical address and size of the board's register block.
inline constexpr std::uint64_t kBoardRegsAddress = 0x41500000;
inline constexpr std::size_t kBoardRegsSize = 76;
// Offset of the 32-bit board type register and the type this utility is for
// (its low byte).
inline constexpr std::size_t kBoardTypeOffset = 8;
inline constexpr BYTE kExpectedBoardType = 12;

// Maps `size` bytes of physical memory at `physAddress` read-write. Returns
// the block (valid until the process ends) or null. Main thread only.
void* MapPhysicalBlock(std::uint64_t physAddress, std::size_t size);

// 1 when the board register block maps and says the expected board type,
// the safe door is open and the stored master password is the locked marker;
// 0 otherwise. Sets g_pBoardRegs. Main thread only; blocks only on file I/O.
int CheckStartCondition();
