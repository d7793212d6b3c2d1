#pragma once
// The card reader service's log stream: the one trace file of the process,
// opened in append mode by the trace object and closed when it is destroyed.
//
// The stream follows a rotation: once a second, a line first looks whether
// the file's path still names the open file; when it was renamed or removed
// (by logrotate or by hand) the path is opened again in append mode, creating
// the file (mode 0600) and its folders (0700) again, so nothing is written
// into a file that has been moved aside for good. Lines written between the
// rename and that look land in the renamed file, as do the lines while the
// path cannot be opened (tried again at most once a second).
//
// Threads: all functions may be called from any thread. A line is written
// with one write call straight to the file (nothing is held back in a
// buffer), under a lock, so lines from several threads never interleave.
#include <filesystem>
#include <string_view>

namespace trace_log {

// Closes an open stream, then opens `file` for appending (the file is created
// with mode 0600 when missing; its folder is not). False when it cannot be opened; the
// stream is then none.
bool Open(const std::filesystem::path& file);

// Closes the stream if one is open; it is none afterwards.
void Close();

bool IsOpen();

// Writes one complete line (with its line end) to the file. Does nothing
// when the stream is none; a failed write is not reported. When the path was
// rotated away and cannot be reopened, the line goes to the open file.
void WriteLine(std::string_view line);

}  // namespace trace_log
