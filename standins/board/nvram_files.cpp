/*
 * Turns an area kind and number into a file path, makes sure that file has its full size, and
 * parses the names operators type. Building a path and parsing a name share one prefix table, so
 * the two agree on spelling.
 */
#include "nvram_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string_view>

#include "os/device_root.h"

namespace board_files {
namespace {

const char* Prefix(AreaKind kind) {
  switch (kind) {
    case AreaKind::Journal:
      return "journal";
    case AreaKind::Log:
      return "log";
    case AreaKind::System:
      break;
  }
  return "system";
}

// Six digits at most keeps the value within 999999, so the int cannot overflow. The output is set
// only on success.
bool ParseNumber(std::string_view digits, int& number) {
  if (digits.empty() || digits.size() > 6) return false;
  int value = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  number = value;
  return true;
}

}  // namespace

std::filesystem::path NvramAreaFile(AreaKind kind, int number) {
  return os::RootPath("nvram/" + std::string(Prefix(kind)) + std::to_string(number) + ".bin");
}

bool EnsureNvramAreaFile(const std::filesystem::path& file) {
  if (!os::EnsureParentFolders(file)) return false;
  // Opened without truncation, so an existing area keeps its contents.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  // Growing only ever adds zero bytes; concurrent creators agree on the size.
  if (ok && static_cast<std::size_t>(info.st_size) < kNvramAreaSize) {
    ok = ::ftruncate(fd, static_cast<off_t>(kNvramAreaSize)) == 0;
  }
  ::close(fd);
  return ok;
}

// The first matching prefix decides: "log2" gives Log and 2, while "logx" fails at the digits and
// is not tried as a bare number. The kind may already be changed when this returns false.
bool ParseAreaName(const std::string& name, AreaKind& kind, int& number) {
  for (AreaKind candidate : {AreaKind::System, AreaKind::Journal, AreaKind::Log}) {
    std::string_view prefix = Prefix(candidate);
    if (name.rfind(prefix, 0) == 0) {
      kind = candidate;
      return ParseNumber(std::string_view(name).substr(prefix.size()), number);
    }
  }
  kind = AreaKind::System;
  return ParseNumber(name, number);
}

}  // namespace board_files
