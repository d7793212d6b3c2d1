/*
 * Keeps a first-in, first-out queue of names in a text file. Appending writes one line at the end;
 * taking reads the content, cuts it after the first non-blank complete line and writes the
 * remainder back from the start of the file. Each call holds its LockedFile until it returns, so
 * reading and rewriting form one step for other users of the lock.
 */
#include "input_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "failure_report.h"
#include "os/device_root.h"
#include "os/locked_file.h"

namespace vistra {
namespace {

// The queue is a handful of short names; a larger file is cut off at this
// size when read so a stray file cannot make every poll expensive.
constexpr std::size_t kMaxQueueBytes = 64 * 1024;

std::filesystem::path QueuePath() { return os::RootPath("devices/screen.input"); }

// pwrite may write less than asked, so data and offset move on together: 10 bytes at offset 40, of
// which 6 get written, continue with 4 bytes at 46. Empty data succeeds at once, as happens when
// the last line was taken.
bool WriteAll(int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), offset);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

std::string ReadAll(int fd) {
  std::string content;
  char buffer[4096];
  off_t offset = 0;
  while (content.size() < kMaxQueueBytes) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return content;
}

std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

}  // namespace

bool AppendQueuedInput(std::string_view name) {
  // A line break inside the name would turn one entry into two when read back.
  if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) return false;
  std::filesystem::path path = QueuePath();
  if (!os::EnsureParentFolders(path)) return false;
  os::LockedFile file(path, O_WRONLY | O_CREAT, os::LockedFile::Lock::Exclusive);
  if (file.fd() < 0) return false;
  off_t end = ::lseek(file.fd(), 0, SEEK_END);
  if (end < 0) return false;
  std::string line(name);
  line += '\n';
  return WriteAll(file.fd(), line, end);
}

bool TakeQueuedInput(std::string& name) {
  os::LockedFile file(QueuePath(), O_RDWR, os::LockedFile::Lock::Exclusive);
  if (file.fd() < 0) {
    // No queue is the usual case. Any other reason is said once, not on
    // every poll, until it changes.
    static std::atomic<int> reportedError{0};
    // A missing file counts as 0, which also clears the remembered error, so the same error is
    // reported again if it returns later.
    const int error = errno == ENOENT ? 0 : errno;
    if (reportedError.exchange(error) != error && error != 0) {
      ReportProblem("cannot open the input queue " + QueuePath().string() + ": " + std::strerror(error));
    }
    return false;
  }
  std::string content = ReadAll(file.fd());
  std::size_t consumed = 0;
  bool found = false;
  for (;;) {
    std::size_t end = content.find('\n', consumed);
    if (end == std::string::npos) break;  // an unfinished line stays for later
    std::string_view line = TrimLine(std::string_view(content).substr(consumed, end - consumed));
    // Counts the newline and any blank lines passed so far: "\n\nRESET\nOK\n" gives RESET with
    // consumed at 8 and leaves "OK\n".
    consumed = end + 1;
    if (!line.empty()) {
      name.assign(line);
      found = true;
      break;
    }
  }
  // No complete line was seen, so the file stays untouched. If there were only blank lines,
  // consumed is above 0 and they are removed, although found stays false.
  if (consumed == 0) return false;
  std::string_view rest = std::string_view(content).substr(consumed);
  if (::ftruncate(file.fd(), 0) != 0 || !WriteAll(file.fd(), rest, 0)) {
    ReportProblem("cannot rewrite the input queue " + QueuePath().string() + ": " + std::strerror(errno) +
                  "; inputs after the taken one may be lost");
    return false;
  }
  return found;
}

}  // namespace vistra
