#pragma once
// The machine-wide settings of the message host, under
// HKEY_LOCAL_MACHINE\SOFTWARE\ATM\XFS4IoT.
#include "message.h"

namespace xfs_host {

struct HostOptions {
  UnsolicitedForm unsolicitedForm = UnsolicitedForm::Unsolicited;
};

// Reads the settings: UnsolicitedAsEvent (DWORD) 1 sends unsolicited events
// as type "event"; 0, a missing value or any other value keeps the type
// "unsolicited" (another value is reported once on stderr). Any thread;
// reads the registry of the current device root.
HostOptions ReadHostOptions();

}  // namespace xfs_host
