#include "screen_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "os/device_root.h"
#include "os/text.h"

namespace vistra {
namespace {

void Append(const std::wstring& entry) {
  std::filesystem::path path = os::RootPath("devices/screen.log");
  if (!os::EnsureParentFolders(path)) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string bytes = os::WideToUtf8(entry);
  // One write keeps the entry whole; the log is best effort and a short
  // write is not retried.
  [[maybe_unused]] ssize_t written = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

}  // namespace

void LogScreen(const ScreenDefinition& shown) {
  std::wstring entry = L"screen " + shown.number + L"\n";
  if (!shown.title.empty()) entry += L"  | " + shown.title + L"\n";
  for (const auto& line : shown.lines) entry += L"  | " + line + L"\n";
  for (const auto& button : shown.buttons) {
    entry += L"  [" + KeyName(button.key) + L"] " + button.inputName + L"  " + button.label + L"\n";
  }
  Append(entry);
}

void LogMissingScreen(std::wstring_view number, std::string_view reason) {
  // The number comes from the calling program; only a plain name is echoed
  // so the log cannot be given fake lines.
  std::wstring shownNumber = IsPlainName(number) ? std::wstring(number) : L"<invalid>";
  Append(L"screen " + shownNumber + L" (missing: " + os::AnsiToWide(reason) + L")\n");
}

void LogEvent(std::wstring_view line) { Append(std::wstring(line) + L"\n"); }

}  // namespace vistra
