#pragma once
// Unix-domain sockets at file paths inside the device root.
//
// A socket file path may be longer than the kernel's address field allows
// (deep temporary roots); these helpers then reach the file through its
// folder, so any path works. Sockets are created close-on-exec.
//
// Thread-safe; the returned descriptors belong to the caller.
#include <filesystem>

namespace os {

// Creates a listening socket of `type` (SOCK_STREAM or SOCK_SEQPACKET) at
// `file`: a stale socket file left there is removed first, the new file is
// made readable and writable by the owner only, and `backlog` connections
// may wait. Returns the descriptor, or -1 (errno set) on failure.
int ListenLocalSocket(const std::filesystem::path& file, int type, int backlog);

// Connects a socket of `type` to `file`. With `nonBlocking` the socket stays
// non-blocking and a full listen queue fails at once with EAGAIN instead of
// waiting. Returns the descriptor, or -1 with errno (ENOENT: no such file;
// ECONNREFUSED: nobody listens; EAGAIN: queue full).
int ConnectLocalSocket(const std::filesystem::path& file, int type, bool nonBlocking);

}  // namespace os
