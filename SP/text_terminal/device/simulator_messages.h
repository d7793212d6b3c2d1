#pragma once
// Delivery of the protocol's messages to the simulator and PIN pad windows.
#include <atomic>
#include <cstdint>

#include "os/types.h"
#include "os/winmsg.h"

// Timed sends wait this long for the window's answer (the close: longer).
inline constexpr DWORD kSendTimeoutMs = 3000;
inline constexpr DWORD kCloseTimeoutMs = 12000;

// A timed send to the window currently in `target`; true when the window
// took the message in time (its answer is ignored). False for no window.
bool SendTimed(const std::atomic<os::WindowHandle>& target, std::uint32_t message, std::uint64_t wParam = 0,
               std::int64_t lParam = 0, DWORD timeoutMs = kSendTimeoutMs);
// A post (not waited for); false when it could not be queued.
bool PostTo(const std::atomic<os::WindowHandle>& target, std::uint32_t message, std::uint64_t wParam = 0,
            std::int64_t lParam = 0);
