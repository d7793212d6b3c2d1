/*
 * Names, lists and opens the Unix stream sockets of the services. EndpointPath turns a service
 * name into a path, which a service gives to ListenAt and a client to ConnectTo; EndpointNames
 * goes back from the files in the folder to names.
 */
#include "endpoint.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/device_root.h"
#include "os/local_socket.h"

namespace xfs_host {
namespace {

// Reads errno, so call it before another call can overwrite the value.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// The name becomes part of a path, so refusing '/' and a leading '.' keeps the socket inside its
// folder.
bool IsValidServiceName(std::string_view name, std::string& why) {
  if (name.empty()) {
    why = "the service name is empty";
    return false;
  }
  if (name.size() > kMaxServiceNameLength) {
    why = "the service name is longer than 64 characters";
    return false;
  }
  if (name.front() == '.') {
    why = "the service name must not start with '.'";
    return false;
  }
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) {
      why = "the service name may hold only letters, digits, '.', '_' and '-'";
      return false;
    }
  }
  return true;
}

// Checks nothing itself; a name from outside must pass IsValidServiceName first.
std::filesystem::path EndpointPath(std::string_view serviceName) {
  return os::RootPath("xfs/" + std::string(serviceName) + ".sock");
}

std::vector<std::string> EndpointNames() {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code argument, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(os::RootPath("xfs"), error)) {
    if (entry.path().extension() != ".sock") continue;
    std::string name = entry.path().stem().string();
    std::string why;
    if (IsValidServiceName(name, why)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

int ConnectTo(const std::filesystem::path& path, std::string& error) {
  const int fd = os::ConnectLocalSocket(path, SOCK_STREAM, false);
  if (fd < 0) error = ErrnoText("cannot connect to " + path.string());
  return fd;
}

int ListenAt(const std::filesystem::path& path, std::string& error) {
  if (!os::EnsureParentFolders(path)) {
    error = "cannot create the folder " + path.parent_path().string();
    return -1;
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link here is refused as not being a socket.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = path.string() + " exists and is not a socket";
      return -1;
    }
    const int probe = os::ConnectLocalSocket(path, SOCK_STREAM, true);
    // EAGAIN counts as live too: a Unix socket reports it when the listener's queue is full, so
    // somebody does listen.
    if (probe >= 0 || errno == EAGAIN) {
      if (probe >= 0) ::close(probe);
      error = "another service already listens on " + path.string();
      return -1;
    }
  }
  // A socket file nobody listens on is left over from an ended service and
  // is replaced.
  const int fd = os::ListenLocalSocket(path, SOCK_STREAM, 16);
  if (fd < 0) error = ErrnoText("cannot listen on " + path.string());
  return fd;
}

}  // namespace xfs_host
