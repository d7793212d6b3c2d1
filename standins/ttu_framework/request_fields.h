#pragma once
// Payload fields that Write and Read share. Pure.
#include "os/types.h"
#include "payload_reader.h"

namespace ttu_framework {

// "mode": "relative" (0) or "absolute" (1, the default).
WORD PositionMode(xfs_host::PayloadReader& reader);
// Text attribute bits of {underline, inverted, flash} read by `attributes`.
WORD TextAttributes(xfs_host::PayloadReader& attributes);

}  // namespace ttu_framework
