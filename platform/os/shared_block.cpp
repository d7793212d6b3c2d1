// Named shared blocks: files under shm/ of the device root, mapped shared.
#include "os/shared_block.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/device_root.h"

namespace os {

namespace {

constexpr std::size_t kMaxNameLength = 255;

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Closes a descriptor when the scope ends.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Grows the file to `size` bytes when it is smaller. The size check and the
// growth run under an exclusive file lock, so two processes opening the block
// with different sizes at once can never shrink it.
bool GrowTo(int fd, std::size_t size) {
  if (::flock(fd, LOCK_EX) != 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && static_cast<std::size_t>(st.st_size) < size) ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::flock(fd, LOCK_UN);
  return ok;
}

}  // namespace

SharedBlock::~SharedBlock() { Close(); }

bool SharedBlock::OpenOrCreate(std::string_view name, std::size_t size, bool* created) {
  return Map(name, size, true, created);
}

bool SharedBlock::OpenExisting(std::string_view name, std::size_t size) { return Map(name, size, false, nullptr); }

void SharedBlock::Close() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool SharedBlock::Map(std::string_view name, std::size_t size, bool create, bool* created) {
  Close();
  if (created != nullptr) *created = false;
  if (size == 0 || !IsPlainName(name)) return false;
  const std::filesystem::path path = RootPath("shm/" + std::string(name));
  if (create && !EnsureParentFolders(path)) return false;

  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  bool madeNew = false;
  int fd = -1;
  if (create) {
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
    madeNew = fd >= 0;
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) fd = ::open(path.c_str(), flags);
  FdCloser closer{fd};
  if (fd < 0) return false;

  if (create) {
    if (!GrowTo(fd, size)) return false;
  } else {
    // Mapping past the end of a smaller file would fault on first use.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < size) return false;
  }

  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (block == MAP_FAILED) return false;
  data_ = block;
  size_ = size;
  if (created != nullptr) *created = madeNew;
  return true;
}

}  // namespace os
