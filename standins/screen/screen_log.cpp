#include "screen_log.h"

#include <filesystem>

#include "failure_report.h"
#include "os/append_file.h"
#include "os/device_root.h"
#include "os/text.h"

namespace vistra {
namespace {

void Append(const std::wstring& entry) {
  // One write keeps the entry whole. An entry that cannot be written is said
  // on standard error, with the reason; it is not retried.
  const std::filesystem::path path = os::RootPath("devices/screen.log");
  const std::string bytes = os::WideToUtf8(entry);
  const std::string problem = os::AppendWholeEntry(path, bytes);
  if (!problem.empty()) {
    ReportProblem("entry \"" + bytes.substr(0, bytes.find('\n')) + "\" not logged to " + path.string() + ": " + problem);
  }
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
