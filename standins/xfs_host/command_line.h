#pragma once
// The line a client sends for a command. Pure and thread-safe.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace xfs_host {

// {"header":{"type":"command",...},"payload":{...}} for `name` at the version
// the services accept it, or at `version` when that is not empty. A timeout
// of 0 and an empty payload are left out.
std::string CommandLine(const std::string& name, std::int64_t requestId,
                        const nlohmann::json& payload = nlohmann::json::object(), std::uint64_t timeoutMs = 0,
                        const std::string& version = "");

}  // namespace xfs_host
