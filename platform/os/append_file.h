#pragma once
// Appending one whole entry to a log file in the device root, for logs that
// several threads and processes write at once.
#include <filesystem>
#include <string>
#include <string_view>

namespace os {

// Appends `entry` to `file` (a host path) with a single O_APPEND write,
// creating the file (owner only) and its folders when missing, so entries of
// concurrent writers never mix. Returns "" on success, else what went wrong,
// e.g. "cannot open it: Permission denied". Any thread.
std::string AppendWholeEntry(const std::filesystem::path& file, std::string_view entry);

}  // namespace os
