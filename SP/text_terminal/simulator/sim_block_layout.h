#pragma once
// The shared block "SharedMemoryOfVexboxul" as one record: the display part
// the service writes (one text, clear-area or clear-all record at a time) and
// the input part the simulator fills with key codes.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "TtuSimulatorProtocol.h"

struct SimSharedBlock {
  std::uint8_t recordType;    // 1 text, 2 clear area, 3 clear all
  std::uint8_t notWritten[3];
  std::int32_t x;             // column (clear all: 0)
  std::int32_t y;             // row (clear all: 0)
  std::int32_t count;         // text: number of characters; clear records: width
  std::int32_t height;        // text: 1; clear records: height
  std::int32_t attributes;    // text: attribute bits; clear records: 0
  char text[ttu_sim::kRecordTextBytes];  // narrow text, NUL-terminated
  std::uint8_t keyCount;      // number of keys n; the newest is keys[n - 1]
  std::uint8_t keys[1024];
  std::uint8_t unused[3];
};

// The simulator reads the numbers as little-endian words at these offsets.
static_assert(std::endian::native == std::endian::little);
static_assert(offsetof(SimSharedBlock, recordType) == ttu_sim::kRecordType);
static_assert(offsetof(SimSharedBlock, notWritten) == 1);
static_assert(offsetof(SimSharedBlock, x) == ttu_sim::kRecordX);
static_assert(offsetof(SimSharedBlock, y) == ttu_sim::kRecordY);
static_assert(offsetof(SimSharedBlock, count) == ttu_sim::kRecordCount);
static_assert(offsetof(SimSharedBlock, height) == ttu_sim::kRecordHeight);
static_assert(offsetof(SimSharedBlock, attributes) == ttu_sim::kRecordAttributes);
static_assert(offsetof(SimSharedBlock, text) == ttu_sim::kRecordText);
static_assert(offsetof(SimSharedBlock, keyCount) == ttu_sim::kInputCount);
static_assert(offsetof(SimSharedBlock, keys) == ttu_sim::kInputKeys);
static_assert(offsetof(SimSharedBlock, unused) == 2073);
static_assert(sizeof(SimSharedBlock) == ttu_sim::kSharedBlockSize);
static_assert(ttu_sim::kInputCount + ttu_sim::kInputPartBytes == 2073);
