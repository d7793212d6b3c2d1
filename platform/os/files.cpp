// File search with Windows-style patterns, deletion and existence tests on
// machine paths.
#include "os/files.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "os/device_root.h"
#include "os/text.h"

namespace os {

namespace {

namespace fs = std::filesystem;

wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

// Plain '*' / '?' matching, ASCII case-insensitive. A '*' remembers where it
// stood so a failed match can retry with one more character swallowed.
bool MatchWildcards(std::wstring_view pattern, std::wstring_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::wstring_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::wstring_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

// Splits "\ATM\Firm\*3898-*.*" into the folder "\ATM\Firm" and "*3898-*.*".
void SplitPattern(std::wstring_view machinePattern, std::wstring_view& folder, std::wstring_view& pattern) {
  const std::size_t cut = machinePattern.find_last_of(L"\\/");
  if (cut == std::wstring_view::npos) {
    folder = {};
    pattern = machinePattern;
  } else {
    folder = machinePattern.substr(0, cut);
    pattern = machinePattern.substr(cut + 1);
  }
}

}  // namespace

bool MatchFilePattern(std::wstring_view pattern, std::wstring_view name) {
  if (MatchWildcards(pattern, name)) return true;
  // A trailing ".*" also matches the end of a name without an extension, so
  // "*.*" matches "README" and "*3898-*.*" matches "ICRW3898-02A".
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == L".*") {
    return MatchWildcards(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

bool FindFiles(std::wstring_view machinePattern, std::vector<std::wstring>& names) {
  names.clear();
  std::wstring_view folderPart, pattern;
  SplitPattern(machinePattern, folderPart, pattern);
  fs::path folder;
  if (!MapPath(folderPart, folder)) return false;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (const fs::directory_entry& entry : it) {
    std::error_code entryError;
    if (!entry.is_regular_file(entryError)) continue;
    std::wstring name = Utf8ToWide(entry.path().filename().native());
    if (MatchFilePattern(pattern, name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return true;
}

bool DeleteMachineFile(std::wstring_view machinePath) {
  fs::path path;
  if (!MapPath(machinePath, path)) return false;
  // unlink() refuses folders, so only files are ever deleted.
  return ::unlink(path.c_str()) == 0;
}

bool MachineFileExists(std::wstring_view machinePath) {
  fs::path path;
  if (!MapPath(machinePath, path)) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace os
