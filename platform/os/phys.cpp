// Physical memory blocks of the board, simulated by files of the root.
#include "os/phys.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "os/device_root.h"

namespace os {

void* MapPhysical(std::uint64_t physAddress, std::size_t size) {
  if (size == 0) return nullptr;
  char name[40];
  std::snprintf(name, sizeof name, "phys/%llx.bin", static_cast<unsigned long long>(physAddress));
  const std::filesystem::path file = RootPath(name);
  int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  void* block = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == size) {
    block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (block == MAP_FAILED) block = nullptr;
  }
  close(fd);  // the mapping stays valid without the descriptor
  return block;
}

void UnmapPhysical(void* block, std::size_t size) {
  if (block != nullptr && size != 0) munmap(block, size);
}

}  // namespace os
