/*
 * Keeps a second copy of a service from starting in the same device root by holding an exclusive
 * flock on a file named after the service. Claim checks the name, opens the file and tries the
 * lock once without waiting; the open descriptor is the claim. ClaimServiceOrSay turns the outcome
 * into a message and an exit code.
 */
#include "os/service_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/device_root.h"

namespace os {

ServiceClaim::~ServiceClaim() {
  if (fd_ >= 0) close(fd_);
}

ClaimResult ServiceClaim::Claim(std::string_view serviceName, std::string& error) {
  const std::string name(serviceName);
  // The explicit length 2 puts the NUL into the search set; a plain literal would end before it.
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
    error = "invalid service name '" + name + "'";
    return ClaimResult::kInvalidName;
  }
  const std::filesystem::path lockFile = RootPath("xfs/" + name + ".lock");
  if (!EnsureParentFolders(lockFile)) {
    error = "cannot create the folder " + lockFile.parent_path().string();
    return ClaimResult::kFailed;
  }
  const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot open " + lockFile.string() + ": " + std::strerror(errno);
    return ClaimResult::kFailed;
  }
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // The errno value is saved first because close may overwrite it.
    const int cause = errno;
    close(fd);
    if (cause == EWOULDBLOCK) {
      error = "the service " + name + " already runs in the device root " + DeviceRoot().string() +
              "; this start is refused and the running one goes on";
      return ClaimResult::kTaken;
    }
    error = "cannot lock " + lockFile.string() + ": " + std::strerror(cause);
    return ClaimResult::kFailed;
  }
  // The former descriptor is given up only once the new lock is held, so a failed Claim keeps the
  // earlier claim.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return ClaimResult::kClaimed;
}

int ClaimServiceOrSay(ServiceClaim& claim, const char* program, std::string_view serviceName) {
  std::string why;
  // A service started without a name runs under the program's name.
  const ClaimResult result = claim.Claim(serviceName.empty() ? std::string_view(program) : serviceName, why);
  if (result == ClaimResult::kClaimed) return 0;
  std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  return result == ClaimResult::kInvalidName ? 2 : 1;
}

}  // namespace os
