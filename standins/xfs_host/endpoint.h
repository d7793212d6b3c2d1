#pragma once
// Where a service's endpoint lives and how to reach it: the Unix stream socket
// xfs/<service name>.sock in the device root. Paths longer than a socket
// address allows are reached through a descriptor of their folder.
// All functions are thread-safe.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace xfs_host {

inline constexpr std::size_t kMaxServiceNameLength = 64;

// True when `name` is a plain file name a service may listen under: 1 to 64
// letters, digits, '.', '_' or '-', not starting with '.'. Otherwise false
// with the reason in `why`.
bool IsValidServiceName(std::string_view name, std::string& why);

// The endpoint path of a service in the current device root.
std::filesystem::path EndpointPath(std::string_view serviceName);

// The sorted names of the services with an endpoint in the current device
// root (valid names only), whether anyone listens on it or not.
std::vector<std::string> EndpointNames();

// Creates a listening socket at `path` (mode 0600, parent folders 0700). A
// stale socket file nobody listens on is replaced; a live one is an error.
// Returns the descriptor, or -1 with the reason in `error`.
int ListenAt(const std::filesystem::path& path, std::string& error);

// Connects to the socket at `path`. Returns the descriptor, or -1 with the
// reason in `error`.
int ConnectTo(const std::filesystem::path& path, std::string& error);

}  // namespace xfs_host
