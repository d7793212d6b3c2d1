#pragma once
// What one command sent through a service endpoint got back, collected from
// the messages of a test client.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "xfs_test_client.h"

namespace testing_support {

struct CommandReply {
  bool completed = false;        // a completion (or an acknowledge with a status) arrived in time
  std::string completionCode;    // "success", "commandErrorCode", ... or the refusing acknowledge's status
  std::string errorCode;         // payload.errorCode of a commandErrorCode
  std::string errorDescription;  // e.g. "WFS_ERR_TTU_KEYCANCELED (-708)"
  nlohmann::json payload;        // the completion's payload
  std::vector<nlohmann::json> events;

  // The device's own XFS result, read from errorDescription (0 on success,
  // 1 when the description holds none).
  int DeviceResult() const;
};

// Reads messages from `client` into `pending` until request `requestId` has
// ended (its completion, or an acknowledge that refuses it) or `waitMs` real
// milliseconds pass, then takes that request's messages out of `pending` and
// returns them as its reply. Messages of other requests stay in `pending` for
// their own call, so one client may have several commands under way.
CommandReply AwaitReply(XfsTestClient& client, std::int64_t requestId, int waitMs,
                        std::vector<nlohmann::json>& pending);

}  // namespace testing_support
