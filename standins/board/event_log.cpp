/*
 * Keeps event records in a ring of equal slots behind a small header, all in one file. Appending
 * takes an exclusive lock, formats the file if it is empty, writes the slot at the header's next
 * position and then stores the advanced header. Reading takes a shared lock and works out from the
 * header's running total which slots are filled and which is oldest. Both go through the same
 * header check, so a file with another size, magic or capacity is refused.
 */
#include "event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "os/device_root.h"
#include "os/locked_file.h"

namespace board_files {
namespace {

constexpr char kMagic[16] = {'P', 'X', '7', '1', '0', '0', ' ', 'E', 'V', 'E', 'N', 'T', ' ', 'L', 'O', 'G'};
// 32 + 8192 * 32 = 262176 bytes, the only size accepted for a formatted log.
constexpr off_t kFileBytes = static_cast<off_t>(kEventLogHeaderBytes + kEventLogSlots * kEventLogSlotBytes);

// Copied to and from the file as raw memory, so field order and sizes are the file format.
struct Header {
  char magic[16];
  std::uint32_t capacity;
  std::uint32_t next;
  std::uint64_t appended;
};
static_assert(sizeof(Header) == kEventLogHeaderBytes);

std::filesystem::path LogFile() { return os::RootPath("nvram/eventlog.bin"); }

bool ReadExact(int fd, void* data, std::size_t size, off_t offset) {
  return ::pread(fd, data, size, offset) == static_cast<ssize_t>(size);
}

bool WriteExact(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset) == static_cast<ssize_t>(size);
}

// The check on next matters because it is turned into a file offset: a larger value would write
// past the last slot.
bool ValidHeader(const Header& header) {
  return std::memcmp(header.magic, kMagic, sizeof kMagic) == 0 && header.capacity == kEventLogSlots &&
         header.next < kEventLogSlots;
}

// Reads the header; a new, empty file is formatted first when writable.
bool LoadHeader(int fd, bool mayFormat, Header& header) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  // Only an empty file is formatted. Readers pass mayFormat as false, since their descriptor is
  // read-only, and so an empty file is an error for them.
  if (info.st_size == 0 && mayFormat) {
    header = Header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.capacity = kEventLogSlots;
    // Extending the file fills it with zeros, so the slots need no writes of their own.
    return ::ftruncate(fd, kFileBytes) == 0 && WriteExact(fd, &header, sizeof header, 0);
  }
  return info.st_size == kFileBytes && ReadExact(fd, &header, sizeof header, 0) && ValidHeader(header);
}

off_t SlotOffset(std::uint32_t slot) {
  return static_cast<off_t>(kEventLogHeaderBytes + static_cast<std::size_t>(slot) * kEventLogSlotBytes);
}

}  // namespace

int AppendEventRecord(const std::uint8_t* record, int length) {
  if (record == nullptr || length < 1 || length > kEventRecordMaxBytes) return -1;
  const auto path = LogFile();
  if (!os::EnsureParentFolders(path)) return -1;
  os::LockedFile file(path, O_RDWR | O_CREAT, os::LockedFile::Lock::Exclusive);
  Header header{};
  if (file.fd() < 0 || !LoadHeader(file.fd(), true, header)) return -1;

  // Zero-filling the whole slot pads a short record and leaves nothing of the record it replaces.
  std::uint8_t slot[kEventLogSlotBytes] = {};
  slot[0] = static_cast<std::uint8_t>(length);
  std::memcpy(slot + 1, record, static_cast<std::size_t>(length));
  // The slot goes first and the header last, so if this write fails the stored position and total
  // do not move.
  if (!WriteExact(file.fd(), slot, sizeof slot, SlotOffset(header.next))) return -1;

  // Wraps from slot 8191 to slot 0, where the oldest records are overwritten.
  header.next = (header.next + 1) % kEventLogSlots;
  header.appended += 1;
  return WriteExact(file.fd(), &header, sizeof header, 0) ? 0 : -1;
}

bool ReadEventRecords(std::vector<EventRecord>& records) {
  records.clear();
  std::error_code ec;
  if (!std::filesystem::exists(LogFile(), ec)) return true;
  os::LockedFile file(LogFile(), O_RDONLY, os::LockedFile::Lock::Shared);
  Header header{};
  if (file.fd() < 0 || !LoadHeader(file.fd(), false, header)) return false;

  const std::uint64_t held = header.appended < kEventLogSlots ? header.appended : kEventLogSlots;
  // Until the ring is full the oldest record is in slot 0; after that it is in the slot due to be
  // overwritten next. With 8195 appended, next is 3, so reading starts at slot 3 and the first
  // sequence number is 8195 - 8192 + 0 + 1 = 4.
  const std::uint32_t oldest = header.appended < kEventLogSlots ? 0 : header.next;
  for (std::uint64_t i = 0; i < held; ++i) {
    const auto slotIndex = static_cast<std::uint32_t>((oldest + i) % kEventLogSlots);
    std::uint8_t slot[kEventLogSlotBytes] = {};
    if (!ReadExact(file.fd(), slot, sizeof slot, SlotOffset(slotIndex))) return false;
    // Limits a damaged length byte, so the copy below stays inside the slot.
    std::size_t length = slot[0] <= kEventRecordMaxBytes ? slot[0] : kEventRecordMaxBytes;
    EventRecord entry;
    entry.sequence = header.appended - held + i + 1;
    entry.bytes.assign(reinterpret_cast<const char*>(slot + 1), length);
    records.push_back(std::move(entry));
  }
  return true;
}

}  // namespace board_files
