#pragma once
// The completion of a command and the one table that maps the device's XFS
// results onto completion codes. Pure and thread-safe.
#include <string>

#include <nlohmann/json.hpp>

#include "os/types.h"

namespace xfs_host {

struct Completion {
  std::string completionCode = "success";  // "success", "canceled", "commandErrorCode", ...
  std::string errorCode;                   // payload.errorCode of a commandErrorCode
  std::string errorDescription;            // empty for success
  nlohmann::json payload = nlohmann::json::object();
};

// The completion for a device result: the mapped code, and for every result
// other than success the result's XFS name and number as the description
// ("WFS_ERR_IDC_INVALIDMEDIA (-205)"). A result the table does not know
// completes internalError. `payload` is kept only on success.
Completion CompletionForResult(LONG result, nlohmann::json payload = nlohmann::json::object());

// A completion the framework decides itself ("invalidData", "invalidCommand",
// ...), with a description of why.
Completion FrameworkCompletion(std::string completionCode, std::string description);
// A commandErrorCode completion with payload.errorCode `errorCode`.
Completion CommandErrorCompletion(std::string errorCode, std::string description);

// "WFS_ERR_TIMEOUT (-48)"; "unknown result (-999)" for a code outside the table.
std::string DescribeResult(LONG result);

}  // namespace xfs_host
