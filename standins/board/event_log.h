#pragma once
// The simulated board's NVRAM event log: the file nvram/eventlog.bin of the
// device root, a ring of fixed slots that never grows past its size.
//
// Layout (little-endian):
//   offset 0   16 bytes  magic "PX7100 EVENT LOG"
//   offset 16  uint32    capacity (kEventLogSlots)
//   offset 20  uint32    next slot to write
//   offset 24  uint64    records appended since the log was created
//   offset 32  kEventLogSlots slots of 32 bytes: one length byte (1..31),
//              then the record, zero-padded
//
// Every access locks the whole file (flock), so appends from several threads
// and processes at once lose nothing.
#include <cstdint>
#include <string>
#include <vector>

namespace board_files {

inline constexpr std::uint32_t kEventLogSlots = 8192;
inline constexpr std::size_t kEventLogSlotBytes = 32;
inline constexpr std::size_t kEventLogHeaderBytes = 32;
inline constexpr int kEventRecordMaxBytes = 31;

// Appends one record of 1..31 bytes. 0 on success, -1 for a null record, a
// length outside 1..31, a foreign file in the log's place or an I/O failure.
int AppendEventRecord(const std::uint8_t* record, int length);

struct EventRecord {
  std::uint64_t sequence = 0;  // 1 for the first record ever appended
  std::string bytes;           // the record as appended
};

// Reads the records still in the ring, oldest first. A missing log gives no
// records. False when the file is not an event log or cannot be read.
bool ReadEventRecords(std::vector<EventRecord>& records);

}  // namespace board_files
