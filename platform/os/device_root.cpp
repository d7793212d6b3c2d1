// The device root and the mapping of machine paths into it.
#include "os/device_root.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "os/text.h"

namespace os {
namespace {

// Folders every root has; parents come before their children.
constexpr std::array<const char*, 9> kLayoutFolders = {
    "ATM", "ATM/Trace", "Windows", "nvram", "phys", "shm", "winmsg", "xfs", "devices",
};

std::string NonEmptyEnv(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::filesystem::path HomeFolder() {
  std::string home = NonEmptyEnv("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

// Creates one folder with mode 0700; an existing folder is fine.
bool MakePrivateFolder(const std::filesystem::path& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (mkdir(folder.c_str(), 0700) == 0) return true;
  // Another process may have created it in the meantime.
  return errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates `folder` and every missing folder above it with mode 0700.
bool MakePrivateFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (part == partial.root_path() || part.empty()) continue;
    if (!MakePrivateFolder(partial)) return false;
  }
  return true;
}

}  // namespace

namespace {

// An absolute, normal form of a root folder.
std::filesystem::path NormalRoot(std::filesystem::path path) {
  // An absolute root keeps mapped paths valid when a program changes its
  // working folder, and keeps them from ever starting with '-'.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  path = (ec ? path : absolute).lexically_normal();
  // "/srv/atm/" and "/srv/atm" are one root.
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  return path;
}

// The normal form of the last absolute root ATM_ROOT named. Every file
// access maps a path, so it is kept for as long as ATM_ROOT names that root.
// Never destroyed: threads ending at process exit still map paths.
struct LastRoot {
  std::mutex mutex;
  std::string text;              // ATM_ROOT as it was
  std::filesystem::path path;    // its normal form
};

LastRoot& TheLastRoot() {
  static LastRoot* const last = new LastRoot;
  return *last;
}

}  // namespace

std::filesystem::path DeviceRoot() {
  std::string root = NonEmptyEnv("ATM_ROOT");
  if (!root.empty() && root.front() == '/') {
    // A relative root is worked out each time, since it depends on the
    // working folder.
    LastRoot& last = TheLastRoot();
    std::lock_guard<std::mutex> lock(last.mutex);
    if (root != last.text) {
      last.path = NormalRoot(root);
      last.text = std::move(root);
    }
    return last.path;
  }
  if (!root.empty()) return NormalRoot(root);
  std::string state = NonEmptyEnv("XDG_STATE_HOME");
  return NormalRoot((state.empty() ? HomeFolder() / ".local" / "state" : std::filesystem::path(state)) / "atm");
}

bool IsDeviceRoot(const std::filesystem::path& root) {
  const char* named = getenv("ATM_ROOT");
  if (named != nullptr && named[0] == '/') {
    LastRoot& last = TheLastRoot();
    std::lock_guard<std::mutex> lock(last.mutex);
    if (last.text == named) return last.path.native() == root.native();
  }
  return DeviceRoot().native() == root.native();
}

bool MapPath(std::string_view machinePath, std::filesystem::path& out) {
  out.clear();
  std::filesystem::path mapped = DeviceRoot();
  std::size_t start = 0;
  while (start <= machinePath.size()) {
    std::size_t end = machinePath.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = machinePath.size();
    std::string_view part = machinePath.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // A climb could leave the root; a NUL would cut the name short in the
    // system calls and so name another file than the one checked here.
    if (part == ".." || part.find('\0') != std::string_view::npos) return false;
    mapped /= std::string(part);
  }
  out = std::move(mapped);
  return true;
}

bool MapPath(std::wstring_view machinePath, std::filesystem::path& out) {
  if (machinePath.find(L'\0') != std::wstring_view::npos) {
    out.clear();
    return false;
  }
  return MapPath(WideToUtf8(machinePath), out);
}

std::filesystem::path RootPath(std::string_view relative) { return DeviceRoot() / std::string(relative); }

bool EnsureRootLayout() {
  const std::filesystem::path root = DeviceRoot();
  if (!MakePrivateFolders(root)) return false;
  for (const char* folder : kLayoutFolders) {
    if (!MakePrivateFolder(root / folder)) return false;
  }
  return true;
}

namespace {
constexpr const char* kInitialisedMark = "initialised";
}  // namespace

bool MarkRootInitialised() {
  const std::filesystem::path mark = DeviceRoot() / kInitialisedMark;
  const int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const std::string line = std::string("root initialised ") + stamp + "\n";
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return close(fd) == 0 && written;
}

std::string DeviceRootProblem() {
  const std::filesystem::path root = DeviceRoot();
  const std::string create = " (create it with 'atmctl root init')";
  struct stat info {};
  if (stat(root.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "the device root " + root.string() + " does not exist" + create;
    return "cannot read the device root " + root.string() + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(info.st_mode)) return "the device root " + root.string() + " is not a folder";
  if (stat((root / kInitialisedMark).c_str(), &info) != 0) {
    if (errno == ENOENT) return "the device root " + root.string() + " was never initialised" + create;
    return "cannot read the device root " + root.string() + ": " + std::strerror(errno);
  }
  return {};
}

bool SayDeviceRootProblem(const char* program) {
  const std::string problem = DeviceRootProblem();
  if (problem.empty()) return false;
  std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
  return true;
}

bool EnsureParentFolders(const std::filesystem::path& file) {
  const std::filesystem::path parent = file.parent_path();
  return parent.empty() || MakePrivateFolders(parent);
}

void SetPrivateUmask() { umask(077); }

}  // namespace os
