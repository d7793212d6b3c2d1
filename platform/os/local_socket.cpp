// Unix-domain sockets at arbitrary file paths.
#include "os/local_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace os {
namespace {

// Calls `use` with an address that names `file`. A path too long for the
// address field is reached as /proc/self/fd/<folder>/<name> through a
// descriptor of its folder, held open for the duration of the call.
int WithAddress(const std::filesystem::path& file, const std::function<int(const sockaddr_un&)>& use) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string direct = file.string();
  if (direct.size() < sizeof(address.sun_path)) {
    std::memcpy(address.sun_path, direct.c_str(), direct.size() + 1);
    return use(address);
  }
  int folder = open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  std::string viaFolder = "/proc/self/fd/" + std::to_string(folder) + "/" + file.filename().string();
  int result = -1;
  if (viaFolder.size() < sizeof(address.sun_path)) {
    std::memcpy(address.sun_path, viaFolder.c_str(), viaFolder.size() + 1);
    result = use(address);
  } else {
    errno = ENAMETOOLONG;
  }
  int saved = errno;
  close(folder);
  errno = saved;
  return result;
}

void CloseKeepingErrno(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

}  // namespace

int ListenLocalSocket(const std::filesystem::path& file, int type, int backlog) {
  int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  unlink(file.c_str());
  int bound = WithAddress(file, [fd](const sockaddr_un& address) {
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  });
  if (bound != 0 || chmod(file.c_str(), 0600) != 0 || listen(fd, backlog) != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

int ConnectLocalSocket(const std::filesystem::path& file, int type, bool nonBlocking) {
  int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  int connected = WithAddress(file, [fd](const sockaddr_un& address) {
    return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  });
  if (connected != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

}  // namespace os
