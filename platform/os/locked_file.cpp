/*
 * Ties one flock-held descriptor to an object's lifetime: the constructor opens, then waits for
 * the lock, and closes again if locking fails.
 */
#include "os/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace os {

LockedFile::LockedFile(const std::filesystem::path& file, int flags, Lock lock)
    : fd_(::open(file.c_str(), flags | O_CLOEXEC, 0600)) {
  if (fd_ >= 0 && ::flock(fd_, lock == Lock::Exclusive ? LOCK_EX : LOCK_SH) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

LockedFile::~LockedFile() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace os
