// The trace logger stand-in: appends each trace line, with a millisecond time
// stamp, to ATM/Trace/QL_DOD4OR.log of the device root.
//
// Each line goes out whole with one write to a file opened for appending, so
// lines of concurrent threads and processes never interleave. The file stays
// open between lines; it is opened again when the device root names another
// file (a test that switches roots finds its lines in its own root) and when
// the path no longer names the open file: after a rotation renamed it, or a
// user deleted it, the next line starts a new file at the path.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "QLTraceLogger.h"
#include "os/append_file.h"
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

class OpenLog {
 public:
  // Writes `line` with one write; false when the file cannot be opened or
  // written.
  bool Write(const std::string& line) {
    const std::filesystem::path file = os::RootPath(kTraceFile);
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0 || file != path_ || !os::PathNamesOpenFile(fd_, file)) Reopen(file);
    if (fd_ < 0) return false;
    return write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }

 private:
  void Reopen(const std::filesystem::path& file) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    path_ = file;
    if (!os::EnsureParentFolders(file)) return;
    fd_ = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  }

  std::mutex mutex_;
  std::filesystem::path path_;  // guarded by mutex_
  int fd_ = -1;                 // guarded by mutex_
};

OpenLog g_log;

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

  return g_log.Write(line) ? 1 : 0;
}
