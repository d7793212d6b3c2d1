/*
 * Maps NVRAM area files into memory and keeps a process-wide table of the live mappings. Mapping
 * adds an entry and unmapping removes it. The copy and fill functions write through the caller's
 * pointer, then look the address up in the table to find which pages to sync to the file. One
 * mutex covers the table and those writes, so an area cannot be unmapped through this code while a
 * copy is running.
 */
#include "nvram_mappings.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace board_files {
namespace {

// The kind is kept so that an area can be released only by the call for its own kind.
struct Mapping {
  std::uint8_t* base;
  AreaKind kind;
};

std::mutex g_mappingsLock;
std::vector<Mapping> g_mappings;  // guarded by g_mappingsLock

}  // namespace

void* MapNvramArea(AreaKind kind, int number) {
  if (number < 0) return nullptr;
  const auto file = NvramAreaFile(kind, number);
  if (!EnsureNvramAreaFile(file)) return nullptr;
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // The mapping stays valid after the descriptor is closed, so only the base address has to be
  // remembered.
  void* base = ::mmap(nullptr, kNvramAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (base == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> lock(g_mappingsLock);
  g_mappings.push_back({static_cast<std::uint8_t*>(base), kind});
  return base;
}

bool UnmapNvramArea(void* address, AreaKind kind) {
  std::lock_guard<std::mutex> lock(g_mappingsLock);
  for (auto it = g_mappings.begin(); it != g_mappings.end(); ++it) {
    // Only the exact base address matches; a pointer further inside the area is not accepted.
    if (it->base == address && it->kind == kind) {
      ::msync(it->base, kNvramAreaSize, MS_SYNC);
      ::munmap(it->base, kNvramAreaSize);
      g_mappings.erase(it);
      return true;
    }
  }
  return false;
}

namespace {

// Writes the touched pages of the mapping that holds `address` back to its
// file. Called with g_mappingsLock held.
void FlushLocked(const void* address, std::size_t length) {
  const auto first = reinterpret_cast<std::uintptr_t>(address);
  const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (const auto& mapping : g_mappings) {
    const auto base = reinterpret_cast<std::uintptr_t>(mapping.base);
    const auto end = base + kNvramAreaSize;
    if (first < base || first >= end) continue;
    // Comparing with the space left avoids overflow in first + length, and cuts the range at the
    // end of the area.
    const auto last = length > end - first ? end : first + length;
    // msync needs a page-aligned start. With 4096-byte pages, base 0x10000, address 0x10064 and
    // length 5000, the range is cut at 0x11000 and starts at 0x10000, so 4096 bytes are synced.
    const auto start = first & ~(pageSize - 1);
    ::msync(reinterpret_cast<void*>(start), static_cast<std::size_t>(last - start), MS_SYNC);
    return;
  }
}

}  // namespace

void CopyIntoNvram(void* destination, const void* source, std::size_t length) {
  if (destination == nullptr || source == nullptr || length == 0) return;
  std::lock_guard<std::mutex> lock(g_mappingsLock);
  // memmove allows source and destination to overlap, as when data is shifted within one area.
  std::memmove(destination, source, length);
  FlushLocked(destination, length);
}

void FillNvram(void* destination, int value, std::size_t length) {
  if (destination == nullptr || length == 0) return;
  std::lock_guard<std::mutex> lock(g_mappingsLock);
  std::memset(destination, value, length);
  FlushLocked(destination, length);
}

}  // namespace board_files
