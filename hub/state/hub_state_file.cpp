/*
 * Ties the hub's address to a file lock: Claim opens and locks the file, Publish writes the
 * address through the same descriptor, and Release empties and closes it. FindRunningHub tests the
 * lock from outside and trusts the content only while it is held.
 */
#include "state/hub_state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string_view>

#include "os/device_root.h"

namespace atmhub {
namespace {

std::filesystem::path StatePath() { return os::RootPath("xfs/atmhub.json"); }

// The address in the file's {"publisher": "..."}; the file is written by
// atmhub alone, so a plain search for the one member is enough.
std::string PublisherOf(std::string_view content) {
  // Must match the text Publish writes, with no blank after the colon.
  constexpr std::string_view kMember = "\"publisher\":\"";
  const auto start = content.find(kMember);
  if (start == std::string_view::npos) return "";
  const auto end = content.find('"', start + kMember.size());
  if (end == std::string_view::npos) return "";
  return std::string(content.substr(start + kMember.size(), end - start - kMember.size()));
}

}  // namespace

HubStateFile::~HubStateFile() { Release(); }

bool HubStateFile::Claim(std::string& error) {
  const auto path = StatePath();
  if (!os::EnsureParentFolders(path)) {
    error = "cannot create the folder " + path.parent_path().string();
    return false;
  }
  // Opened without O_TRUNC, because until the lock is taken the content may belong to a running
  // hub.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error = "cannot open " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    std::string other;
    FindRunningHub(other);
    error = "another atmhub serves this device root" + (other.empty() ? std::string() : " at " + other);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  // Clears an address left by an earlier run, so FindRunningHub reports "" until Publish is
  // called.
  return ::ftruncate(fd_, 0) == 0;
}

bool HubStateFile::Publish(const std::string& publisherUri, std::string& error) {
  const std::string content = "{\"publisher\":\"" + publisherUri + "\",\"pid\":" + std::to_string(::getpid()) + "}\n";
  // Emptied first, so a shorter address leaves no tail of a longer one.
  if (fd_ < 0 || ::ftruncate(fd_, 0) != 0 ||
      ::pwrite(fd_, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) {
    error = "cannot write " + StatePath().string();
    return false;
  }
  return true;
}

// Empties the file while the lock is still held, so it cannot wipe the address of the next hub.
// Does nothing when no file is held, so a second call is harmless.
void HubStateFile::Release() {
  if (fd_ < 0) return;
  (void)!::ftruncate(fd_, 0);
  ::close(fd_);
  fd_ = -1;
}

bool FindRunningHub(std::string& publisherUri) {
  publisherUri.clear();
  const int fd = ::open(StatePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is refused only by an exclusive one, so two callers probing at once do not take
  // each other for a hub.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (held) {
    char buffer[1024];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n > 0) publisherUri = PublisherOf(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return held;
}

}  // namespace atmhub
