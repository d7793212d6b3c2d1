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

// For logs held open between entries: true while `file` still names the file
// open on `fd`; false once it was renamed away (log rotation) or deleted, when
// the writer should open `file` anew. True when `fd` cannot be examined, so a
// writer keeps the file it has. Any thread.
bool PathNamesOpenFile(int fd, const std::filesystem::path& file);

}  // namespace os
