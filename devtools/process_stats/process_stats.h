#pragma once
// What a running process holds, read from /proc. Thread-safe; each call reads
// afresh.
#include <sys/types.h>

#include <cstdint>

namespace process_stats {

// Resident memory in bytes; 0 when the process cannot be read.
std::uint64_t ResidentBytes(pid_t pid);
// Number of open file descriptors; -1 when the process cannot be read.
int OpenFileCount(pid_t pid);

}  // namespace process_stats
