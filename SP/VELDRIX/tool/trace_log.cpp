#include "trace_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "os/append_file.h"
#include "os/device_root.h"

namespace trace_log {
namespace {

std::mutex g_streamLock;
std::FILE* g_stream = nullptr;            // guarded by g_streamLock
std::atomic<bool> g_open{false};          // fast check without the lock
os::RotationCheck g_rotationCheck;        // guarded by g_streamLock

// The path the stream was opened with; guarded by g_streamLock. Built on first
// use and never destroyed: the trace object may outlive the other statics.
std::string& StreamPath() {
  static std::string* path = new std::string;
  return *path;
}

void CloseLocked() {
  if (g_stream != nullptr) {
    std::fclose(g_stream);
    g_stream = nullptr;
  }
  StreamPath().clear();
  g_open.store(false, std::memory_order_relaxed);
}

// Opens `file` for appending; a new file is private to the service's user
// whatever the umask.
std::FILE* OpenForAppend(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "a+");
  if (stream == nullptr) ::close(fd);
  return stream;
}

// After a rotation, continues in a new file at the same path, in its folder
// made again when that was moved or removed too. Runs at the rotation look,
// once a second, so a folder that cannot be made again costs one attempt a
// second, not one a line.
void FollowRotationLocked() {
  if (os::PathNamesOpenFile(::fileno(g_stream), StreamPath())) return;
  std::FILE* fresh = os::EnsureParentFolders(StreamPath()) ? OpenForAppend(StreamPath()) : nullptr;
  if (fresh == nullptr) return;
  std::fclose(g_stream);
  g_stream = fresh;
}

}  // namespace

bool Open(const std::filesystem::path& file) {
  std::lock_guard<std::mutex> lock(g_streamLock);
  CloseLocked();
  g_stream = OpenForAppend(file.string());
  if (g_stream != nullptr) StreamPath() = file.string();
  g_rotationCheck.Restart();
  g_open.store(g_stream != nullptr, std::memory_order_relaxed);
  return g_stream != nullptr;
}

void Close() {
  std::lock_guard<std::mutex> lock(g_streamLock);
  CloseLocked();
}

bool IsOpen() { return g_open.load(std::memory_order_relaxed); }

void WriteLine(std::string_view line) {
  std::lock_guard<std::mutex> lock(g_streamLock);
  if (g_stream == nullptr) return;
  if (g_rotationCheck.Due()) FollowRotationLocked();
  // Straight to the file, so the stream's buffer never holds a line back.
  os::WriteEntry(::fileno(g_stream), line);
}

}  // namespace trace_log
