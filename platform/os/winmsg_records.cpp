// Window record files: handle allocation, liveness and lookup.
#include "os/internal/winmsg_records.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "os/device_root.h"

namespace os::winmsg_internal {
namespace {

// AllocateHandle starts here and also returns here when the counter file holds a smaller number,
// so a new handle cannot equal kNoWindow.
constexpr WindowHandle kFirstHandle = 0x10000;
constexpr const char* kRecordPrefix = "window-";
constexpr const char* kHeader = "atm-window 1";

std::filesystem::path RecordPath(WindowHandle handle) {
  return WinmsgFolder() / (kRecordPrefix + std::to_string(handle));
}

// The whole text must be one unsigned decimal number: "", "-5", "12x" and values beyond 64 bits
// are refused. After a refusal `out` may still have changed, as "12x" stores 12.
bool ParseNumber(std::string_view text, std::uint64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Takes "name=" off the front of a line; false when the line has another name.
bool TakeField(const std::string& line, std::string_view name, std::string& value) {
  // The length test comes first so that the character after the name exists before it is compared
  // with '='.
  if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 || line[name.size()] != '=') {
    return false;
  }
  value = line.substr(name.size() + 1);
  return true;
}

// Reads the fields in the fixed order WriteRecord writes them; a missing or misplaced line makes
// the record invalid. `out` may be partly filled when the result is false.
bool ReadRecordFile(WindowHandle handle, WindowRecord& out) {
  std::ifstream in(RecordPath(handle), std::ios::binary);
  if (!in) return false;
  std::string header, pid, start, endpoint, className;
  std::getline(in, header);
  std::string line;
  bool ok = header == kHeader;
  std::uint64_t number = 0;
  ok = ok && std::getline(in, line) && TakeField(line, "pid", pid) && ParseNumber(pid, number);
  out.pid = static_cast<long>(number);
  ok = ok && std::getline(in, line) && TakeField(line, "start", start) && ParseNumber(start, out.startTime);
  ok = ok && std::getline(in, line) && TakeField(line, "endpoint", out.endpoint);
  ok = ok && std::getline(in, line) && TakeField(line, "class", out.className);
  if (!ok) return false;
  // The title is the rest of the file after "title=", line breaks included.
  std::ostringstream rest;
  rest << in.rdbuf();
  std::string tail = rest.str();
  if (tail.compare(0, 6, "title=") != 0) return false;
  out.title = tail.substr(6);
  out.handle = handle;
  return true;
}

}  // namespace

// EnsureParentFolders works on the parent of a path, so the made-up child "x" makes it create the
// folder itself.
std::filesystem::path WinmsgFolder() {
  std::filesystem::path folder = RootPath("winmsg");
  EnsureParentFolders(folder / "x");
  return folder;
}

// Hands out handles from a counter file shared by the processes of a device root. Each call opens
// the file anew, so the exclusive flock also keeps threads of one process apart.
WindowHandle AllocateHandle() {
  std::filesystem::path counter = WinmsgFolder() / "next-handle";
  int fd = open(counter.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return kNoWindow;
  WindowHandle handle = kNoWindow;
  if (flock(fd, LOCK_EX) == 0) {
    char text[32] = {};
    ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
    std::uint64_t next = 0;
    // A new, empty file gives n = 0, so counting starts at 65536: the file then holds "65537" and
    // 65536 is returned.
    if (n <= 0 || !ParseNumber(std::string_view(text, static_cast<std::size_t>(n)), next) || next < kFirstHandle) {
      next = kFirstHandle;
    }
    std::string updated = std::to_string(next + 1);
    // The truncation cuts off leftover digits of a longer old text. The handle is given out after
    // both steps succeed; otherwise the next caller could receive the same number.
    if (pwrite(fd, updated.data(), updated.size(), 0) == static_cast<ssize_t>(updated.size()) &&
        ftruncate(fd, static_cast<off_t>(updated.size())) == 0) {
      handle = next;
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  return handle;
}

// Process ids are reused, so a record stores the start time as well, and the pair identifies its
// owner. The result is 0 when the process is gone or its entry cannot be parsed.
std::uint64_t ProcessStartTime(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  // Fields after the command name, which is in parentheses and may contain
  // spaces: state is the first, start time the 20th.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // The search for the last ')' copes with names that contain one: "42 (a) b) S 1" leaves " S 1".
  // With the id and name cut off, the 20th field here is the 22nd of the full line.
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 1; i <= 20 && fields >> field; ++i) {
    // A zombie or dead process still has an entry in /proc, but its threads no longer answer
    // messages, so it counts as ended.
    if (i == 1 && (field == "Z" || field == "X")) return 0;
    if (i == 20) {
      std::uint64_t start = 0;
      return ParseNumber(field, start) ? start : 0;
    }
  }
  return 0;
}

std::uint64_t OwnStartTime() {
  static const std::uint64_t start = ProcessStartTime(static_cast<long>(getpid()));
  return start;
}

// Writes a temporary file and renames it over the final name, so a reader finds either no record
// or a complete one, not a half-written one.
bool WriteRecord(const WindowRecord& record) {
  std::filesystem::path path = RecordPath(record.handle);
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // The title goes last because it may contain line breaks, while the fields before it are read
    // back as one line each.
    out << kHeader << "\npid=" << record.pid << "\nstart=" << record.startTime << "\nendpoint=" << record.endpoint
        << "\nclass=" << record.className << "\ntitle=" << record.title;
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

void RemoveRecord(WindowHandle handle) { unlink(RecordPath(handle).c_str()); }

// This lookup also cleans up: a record whose owner has ended is deleted along with its endpoint.
bool ReadLiveRecord(WindowHandle handle, WindowRecord& out) {
  if (handle == kNoWindow || !ReadRecordFile(handle, out)) return false;
  if (ProcessStartTime(out.pid) == out.startTime) return true;
  // The owner died without cleaning up: drop its record and endpoint.
  RemoveRecord(handle);
  // The endpoint name was read from a file; one with a slash could point outside the folder and is
  // not unlinked.
  if (!out.endpoint.empty() && out.endpoint.find('/') == std::string::npos) {
    unlink((WinmsgFolder() / out.endpoint).c_str());
  }
  return false;
}

std::vector<WindowHandle> ListRecordHandles() {
  std::vector<WindowHandle> handles;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(WinmsgFolder(), ec)) {
    std::string name = entry.path().filename().string();
    std::uint64_t handle = 0;
    std::string_view prefix = kRecordPrefix;
    // ParseNumber also sorts out the temporary files of WriteRecord: "window-65536.tmp" has the
    // prefix, but "65536.tmp" is not a number.
    if (name.compare(0, prefix.size(), prefix) == 0 && ParseNumber(std::string_view(name).substr(prefix.size()), handle)) {
      handles.push_back(handle);
    }
  }
  // The directory gives no useful order. Handles count up, so sorting by number puts the oldest
  // window first.
  std::sort(handles.begin(), handles.end());
  return handles;
}

}  // namespace os::winmsg_internal
