/*
 * Reads a process's memory and descriptor use from /proc, keeping no state between calls.
 */
#include "process_stats/process_stats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace process_stats {

std::uint64_t ResidentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t sizePages = 0;
  std::uint64_t residentPages = 0;
  if (!(statm >> sizePages >> residentPages)) return 0;
  // The file counts in pages: 500 resident pages of 4096 bytes give 2048000.
  return residentPages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

int OpenFileCount(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error);
  if (error) return -1;
  int count = 0;
  // When pid is the caller itself, the count includes the descriptor this iterator holds open.
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return -1;
    ++count;
  }
  return count;
}

}  // namespace process_stats
