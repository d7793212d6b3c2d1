#pragma once
// The board's reboot request: appends "<local time> <program>" as one line to
// reboot.log in the device root and returns true (false only when the log
// cannot be written). Nothing is rebooted.
#include <string_view>

namespace os {

bool RequestReboot(std::string_view program);

}  // namespace os
