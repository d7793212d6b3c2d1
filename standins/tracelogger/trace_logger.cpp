// The trace logger stand-in: appends each trace line, with a millisecond time
// stamp, to ATM/Trace/QL_DOD4OR.log of the device root.
//
// Every call opens the file for appending and writes the whole line with one
// write, so lines of concurrent threads and processes never interleave, and a
// test that switches the device root finds its lines in its own root.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "QLTraceLogger.h"
#include "os/clock.h"
#include "os/device_root.h"

namespace {

constexpr const char* kTraceFile = "ATM/Trace/QL_DOD4OR.log";

// Appends a text with its line breaks turned into spaces, so one call is
// always one line.
void AppendField(std::string& line, const char* text) {
  if (text == nullptr) return;
  for (const char* p = text; *p != '\0'; ++p) line += (*p == '\n' || *p == '\r') ? ' ' : *p;
}

std::string TimeStamp() {
  os::LocalTime now = os::LocalNow();
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d.%03d", now.year, now.month, now.day, now.hour,
                now.minute, now.second, now.millisecond);
  return stamp;
}

}  // namespace

// Line format: "<date> <time.ms> [class][component][kind] function : message".
extern "C" __attribute__((visibility("default"))) int WriteTraceLine(const char* traceClass, const char* component,
                                                                     const char* kind, const char* function,
                                                                     const char* message) {
  std::string line = TimeStamp() + " [";
  AppendField(line, traceClass);
  line += "][";
  AppendField(line, component);
  line += "][";
  AppendField(line, kind);
  line += "] ";
  AppendField(line, function);
  line += " : ";
  AppendField(line, message);
  line += '\n';

  std::filesystem::path file = os::RootPath(kTraceFile);
  if (!os::EnsureParentFolders(file)) return 0;
  int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  return written ? 1 : 0;
}
