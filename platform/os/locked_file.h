#pragma once
// A file held open under an advisory whole-file lock (flock), for state files
// that several processes read and change: the lock is taken when the object
// is made and released when it is destroyed.
//
// Blocks until the lock is granted. One object per thread; the lock is per
// open file, so two objects on the same file exclude each other even in one
// process.
#include <filesystem>

namespace os {

class LockedFile {
 public:
  enum class Lock { Shared, Exclusive };

  // Opens `file` with the open(2) `flags` (O_CLOEXEC is added; a created file
  // gets mode 0600) and locks it. fd() is -1 when opening or locking failed.
  LockedFile(const std::filesystem::path& file, int flags, Lock lock);
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace os
