/*
 * Keeps the simulated board type in a register block file under the device root. The writer fixes
 * the file's size before storing the word, and the reader accepts the file only at that exact
 * size.
 */
#include "board_registers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "os/device_root.h"

namespace board_files {
namespace {

std::filesystem::path BlockFile() { return os::RootPath("phys/41500000.bin"); }

}  // namespace

bool WriteBoardType(int type) {
  if (type < 0 || type > 255) return false;
  const auto file = BlockFile();
  if (!os::EnsureParentFolders(file)) return false;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Spelled out low byte first, so the file does not depend on host byte order: type 5 is stored
  // as 05 00 00 00.
  const std::uint8_t word[4] = {static_cast<std::uint8_t>(type), 0, 0, 0};
  // Resizing to the current size changes nothing, so the other registers in an existing block keep
  // their bytes.
  bool ok = ::ftruncate(fd, static_cast<off_t>(kBoardRegisterBytes)) == 0 &&
            ::pwrite(fd, word, sizeof word, static_cast<off_t>(kBoardTypeOffset)) == static_cast<ssize_t>(sizeof word);
  ::close(fd);
  return ok;
}

bool ReadBoardType(int& type) {
  int fd = ::open(BlockFile().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  std::uint8_t low = 0;
  bool ok = ::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) == kBoardRegisterBytes &&
            ::pread(fd, &low, 1, static_cast<off_t>(kBoardTypeOffset)) == 1;
  ::close(fd);
  // The caller's value is left untouched on failure.
  if (ok) type = low;
  return ok;
}

}  // namespace board_files
