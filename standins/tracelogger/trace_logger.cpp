// The trace logger stand-in: appends each trace line, with a millisecond time
// stamp, to ATM/Trace/QL_DOD4OR.log of the device root.
//
// Each line goes out whole with one write to a file opened for appending, so
// lines of concurrent threads and processes never interleave. The file stays
// open between lines; it is opened again when the device root names another
// file (a test that switches roots finds its lines in its own root) and when
// the path no longer names the open file, which a line looks for once a
// second: after a rotation renamed it, or a user deleted it, the lines from
// the next second on go to a new file at the path.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "QLTraceLogger.h"
#include "os/append_file.h"
#include "os/clock.h"
#include "os/device_root.h"
#include "os/text.h"

namespace {

constexpr const char* kTraceFile = "ATM/Trace/QL_DOD4OR.log";

// Appends a text with its line breaks turned into spaces, so one call is
// always one line.
void AppendField(std::string& line, const char* text) {
  if (text == nullptr) return;
  const std::size_t start = line.size();
  line.append(text);
  std::replace_if(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(),
                  [](char c) { return c == '\n' || c == '\r'; }, ' ');
}

class OpenLog {
 public:
  // Builds the line of the five texts and writes it with one write; false
  // when the file cannot be opened or written. The line is built under the
  // lock, in a buffer kept between lines: the lines go out one after the
  // other anyway.
  bool Write(const char* traceClass, const char* component, const char* kind, const char* function,
             const char* message) {
    std::lock_guard<std::mutex> lock(mutex_);
    line_.clear();
    AppendTimeStamp();
    line_ += " [";
    AppendField(line_, traceClass);
    line_ += "][";
    AppendField(line_, component);
    line_ += "][";
    AppendField(line_, kind);
    line_ += "] ";
    AppendField(line_, function);
    line_ += " : ";
    AppendField(line_, message);
    line_ += '\n';

    if (fd_ < 0 || !os::IsDeviceRoot(root_)) {
      Reopen();
    } else if (rotationCheck_.Due() && !os::PathNamesOpenFile(fd_, path_)) {
      Reopen();
    }
    if (fd_ < 0) return false;
    return os::WriteEntry(fd_, line_);
  }

 private:
  // "YYYY-MM-DD hh:mm:ss.mmm"; all but the milliseconds is formatted once a
  // second.
  void AppendTimeStamp() {
    const os::LocalTime now = os::LocalNow();
    if (!os::SameSecond(now, second_)) {
      second_ = now;
      char text[32];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.", now.year, now.month, now.day, now.hour,
                    now.minute, now.second);
      secondText_ = text;
    }
    line_ += secondText_;
    os::AppendZeroPadded(line_, now.millisecond, 3);
  }

  void Reopen() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    root_ = os::DeviceRoot();
    path_ = root_ / kTraceFile;
    rotationCheck_.Restart();
    if (!os::EnsureParentFolders(path_)) return;
    fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  }

  // All guarded by mutex_.
  std::mutex mutex_;
  std::string line_;
  os::LocalTime second_{-1, -1, -1, -1, -1, -1, -1};
  std::string secondText_;
  std::filesystem::path root_;
  std::filesystem::path path_;
  os::RotationCheck rotationCheck_;
  int fd_ = -1;
};

OpenLog g_log;

}  // namespace

// Line format: "<date> <time.ms> [class][component][kind] function : message".
extern "C" __attribute__((visibility("default"))) int WriteTraceLine(const char* traceClass, const char* component,
                                                                     const char* kind, const char* function,
                                                                     const char* message) {
  return g_log.Write(traceClass, component, kind, function, message) ? 1 : 0;
}
