/*
 * Turns inotify events on a fixed set of folders into a set of sections and hands it to the
 * listener. Start opens the descriptor, adds the watches and begins a read; OnEvents decodes what
 * each read brings before the next one starts. A folder that is absent at first gets its watch
 * later, when a folder event leads to another try.
 */
#include "panel/root_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

#include "os/device_root.h"

namespace atmhub::panel {
namespace {

struct WatchedFolder {
  const char* folder;
  std::uint32_t events;
};

constexpr std::uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE;
// winmsg/ only matters for windows coming and going, not for its messages.
constexpr WatchedFolder kFolders[] = {
    {"", IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY},
    {"devices", kFileEvents},
    {"ATM", IN_CREATE | IN_MOVED_TO},
    {"ATM/Trace", kFileEvents},
    {"xfs", IN_CREATE | IN_DELETE | IN_MOVED_TO},
    {"winmsg", IN_CREATE | IN_DELETE | IN_MOVED_TO},
};

}  // namespace

RootWatch::RootWatch(asio::io_context& io, Listener listener) : stream_(io), listener_(std::move(listener)) {}

RootWatch::~RootWatch() { Stop(); }

bool RootWatch::Start() {
  if (fd_ >= 0) return true;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  error_code error;
  stream_.assign(fd_, error);
  if (error) return false;
  AddMissingWatches();
  Read();
  return true;
}

void RootWatch::Stop() {
  ++generation_;
  folders_.clear();
  error_code ignored;
  // Closing the stream closes the assigned descriptor, which ends its watches; fd_ only repeats
  // the number.
  stream_.close(ignored);
  fd_ = -1;
}

void RootWatch::AddMissingWatches() {
  for (const WatchedFolder& watched : kFolders) {
    bool present = false;
    for (const auto& [wd, folder] : folders_) present = present || folder == watched.folder;
    if (present) continue;
    const std::string path = os::RootPath(watched.folder).string();
    // Fails for a folder that does not exist yet; it stays out of folders_ and so is tried again.
    const int wd = inotify_add_watch(fd_, path.c_str(), watched.events | IN_ONLYDIR);
    if (wd >= 0) folders_[wd] = watched.folder;
  }
}

void RootWatch::Read() {
  // A read of an earlier start (aborted when its descriptor closed) finds
  // the generation moved on and leaves the new one alone.
  stream_.async_read_some(asio::buffer(buffer_), [this, generation = generation_](error_code error, std::size_t bytes) {
    if (error || generation != generation_) return;
    OnEvents(bytes);
    Read();
  });
}

void RootWatch::OnEvents(std::size_t bytes) {
  Sections changed;
  bool foldersChanged = false;
  for (std::size_t at = 0; at + sizeof(inotify_event) <= bytes;) {
    inotify_event event;
    std::memcpy(&event, buffer_.data() + at, sizeof event);
    const std::string name = event.len > 0 ? std::string(buffer_.data() + at + sizeof event) : std::string();
    // The name's bytes follow the fixed part: with a 16-byte header and a len of 16, the next
    // event starts 32 bytes on.
    at += sizeof event + event.len;
    // The kernel has dropped this watch, for instance because the folder was deleted. Forgetting
    // it lets a folder made anew be watched again.
    if (event.mask & IN_IGNORED) {
      folders_.erase(event.wd);
      foldersChanged = true;
      continue;
    }
    if (event.mask & IN_ISDIR) foldersChanged = true;
    const auto folder = folders_.find(event.wd);
    if (folder != folders_.end()) changed |= SectionsOf(folder->second, name);
  }
  // Files made in a new folder before its watch was added caused no event, so every section counts
  // as changed.
  if (foldersChanged) {
    AddMissingWatches();
    changed = All();
  }
  if (changed.any()) listener_(changed);
}

}  // namespace atmhub::panel
