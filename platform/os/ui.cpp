// Message boxes on standard error and sounds through an external player.
#include "os/ui.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "os/device_root.h"
#include "os/internal/detached_spawn.h"
#include "os/text.h"

namespace os {
namespace {

std::mutex g_stderrMutex;

// Line breaks would split the message into several lines.
std::string OneLine(std::wstring_view text) {
  std::string line = WideToUtf8(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

// The sound player's full path from PATH, or empty when none is installed.
std::string FindPlayer() {
  const char* path = getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    std::size_t cut = folders.find(':');
    std::string_view folder = folders.substr(0, cut);
    folders = cut == std::string_view::npos ? std::string_view() : folders.substr(cut + 1);
    if (folder.empty() || folder.front() != '/') continue;  // only absolute folders
    std::string candidate = std::string(folder) + "/aplay";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

void ShowMessageBox(std::wstring_view caption, std::wstring_view text) {
  const std::string line = OneLine(caption) + ": " + OneLine(text) + "\n";
  std::lock_guard<std::mutex> lock(g_stderrMutex);
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t n = write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
}

void PlaySoundAsync(std::wstring_view machinePath) {
  std::filesystem::path file;
  struct stat info {};
  if (!MapPath(machinePath, file) || stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  const std::string player = FindPlayer();
  if (player.empty()) return;
  // The file is passed as one argument, never through a shell.
  spawn_internal::SpawnDetached(player, {"-q", file.string()});
}

}  // namespace os
