/*
 * Offers two ways of writing log files. AppendWholeEntry opens, writes and closes for a single
 * entry and returns a failure as text. A log that keeps its descriptor open writes with WriteEntry
 * and, when RotationCheck says a look is due, asks PathNamesOpenFile whether to reopen.
 */
#include "os/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/clock.h"
#include "os/device_root.h"

namespace os {

std::string AppendWholeEntry(const std::filesystem::path& file, std::string_view entry) {
  if (!EnsureParentFolders(file)) return std::string("cannot create its folder: ") + std::strerror(errno);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return std::string("cannot open it: ") + std::strerror(errno);
  const ssize_t written = ::write(fd, entry.data(), entry.size());
  // Saved before close, which may overwrite errno; a failed write is reported ahead of a failed
  // close.
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  const int closeError = errno;
  if (written < 0) return std::string("cannot write to it: ") + std::strerror(writeError);
  if (static_cast<std::size_t>(written) != entry.size()) return "only part of the entry was written";
  if (!closed) return std::string("cannot close it: ") + std::strerror(closeError);
  return "";
}

bool PathNamesOpenFile(int fd, const std::filesystem::path& file) {
  struct stat open {}, named {};
  if (::fstat(fd, &open) != 0) return true;
  if (::stat(file.c_str(), &named) != 0) return false;
  // Inode numbers are unique only within one device, so both must match. The open descriptor keeps
  // its inode in use, so a new file under the old name cannot share it.
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool WriteEntry(int fd, std::string_view entry) {
  while (!entry.empty()) {
    const ssize_t written = ::write(fd, entry.data(), entry.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    entry.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

namespace {
// A product period: ATM_TIME_SCALE shortens it, so a test that rotates
// several times a second sees each rotation followed.
constexpr DWORD kRotationCheckMs = 1000;
}  // namespace

bool RotationCheck::Due() {
  const std::uint64_t now = NowMs();
  // Until started_ is set the first call is due, whatever the clock reads.
  if (started_ && now - lastMs_ < ScaledMs(kRotationCheckMs)) return false;
  Restart();
  return true;
}

void RotationCheck::Restart() {
  started_ = true;
  lastMs_ = NowMs();
}

}  // namespace os
