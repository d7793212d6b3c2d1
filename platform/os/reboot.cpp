// The reboot request, recorded in reboot.log of the root.
#include "os/reboot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "os/clock.h"
#include "os/device_root.h"

namespace os {

bool RequestReboot(std::string_view program) {
  const LocalTime now = LocalNow();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", now.year, now.month, now.day, now.hour,
                now.minute, now.second, now.millisecond);
  std::string line = stamp;
  for (char c : program) line += (c == '\n' || c == '\r') ? ' ' : c;  // one request, one line
  line += '\n';

  const std::filesystem::path log = RootPath("reboot.log");
  if (!EnsureParentFolders(log)) return false;
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // One write with O_APPEND keeps lines of concurrent requests whole.
  const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return close(fd) == 0 && ok;
}

}  // namespace os
