// The reboot request, recorded in reboot.log of the root.
#include "os/reboot.h"

#include <cstdio>
#include <string>

#include "os/append_file.h"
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

  return AppendWholeEntry(RootPath("reboot.log"), line).empty();
}

}  // namespace os
