#pragma once
// Appending one whole entry to a log file in the device root, for logs that
// several threads and processes write at once.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace os {

// Appends `entry` to `file` (a host path) with a single O_APPEND write,
// creating the file (owner only) and its folders when missing, so entries of
// concurrent writers never mix. Returns "" on success, else what went wrong,
// e.g. "cannot open it: Permission denied". Any thread.
std::string AppendWholeEntry(const std::filesystem::path& file, std::string_view entry);

// For logs held open between entries: true while `file` still names the file
// open on `fd`; false once it was renamed away (log rotation) or deleted, when
// the writer should open `file` anew. True when `fd` cannot be examined, so a
// writer keeps the file it has. Any thread.
bool PathNamesOpenFile(int fd, const std::filesystem::path& file);

// Writes `entry` to `fd` (a file opened with O_APPEND) with one write call;
// only an interrupted or partial write is followed by another for the rest.
// False when the write fails. Any thread.
bool WriteEntry(int fd, std::string_view entry);

// For logs held open between entries: says when to look for a rotation (with
// PathNamesOpenFile), at most once a second (scaled by ATM_TIME_SCALE), so the two file system calls of
// the look are not paid for every entry. Rotations come at most daily; an
// entry written within the second after one lands in the renamed file, which
// the rotation keeps. Not thread-safe: use it under the log's lock.
class RotationCheck {
 public:
  // True when the last look (or Restart) is a second or more ago.
  bool Due();
  // The log was just opened: the next look is due in a second.
  void Restart();

 private:
  std::uint64_t lastMs_ = 0;
  bool started_ = false;
};

}  // namespace os
