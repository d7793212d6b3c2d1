#include "os/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/device_root.h"

namespace os {

std::string AppendWholeEntry(const std::filesystem::path& file, std::string_view entry) {
  if (!EnsureParentFolders(file)) return std::string("cannot create its folder: ") + std::strerror(errno);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return std::string("cannot open it: ") + std::strerror(errno);
  const ssize_t written = ::write(fd, entry.data(), entry.size());
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  const int closeError = errno;
  if (written < 0) return std::string("cannot write to it: ") + std::strerror(writeError);
  if (static_cast<std::size_t>(written) != entry.size()) return "only part of the entry was written";
  if (!closed) return std::string("cannot close it: ") + std::strerror(closeError);
  return "";
}

}  // namespace os
