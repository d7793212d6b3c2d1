#pragma once
// Messages the test peer understands.
#include "os/winmsg.h"

namespace winmsg_test {

// Answers wParam * 2 + lParam.
inline constexpr std::uint32_t kMsgCompute = os::kMsgUser + 0x100;
// Printed as "post <wParam>" on standard output.
inline constexpr std::uint32_t kMsgRecord = os::kMsgUser + 0x101;
// wParam is a window handle: the peer sends it kMsgCallback with the same
// lParam (2 s time-out) and answers 1 when that send succeeded.
inline constexpr std::uint32_t kMsgCallMeBack = os::kMsgUser + 0x102;
inline constexpr std::uint32_t kMsgCallback = os::kMsgUser + 0x103;

}  // namespace winmsg_test
