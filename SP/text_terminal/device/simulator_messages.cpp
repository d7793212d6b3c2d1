/*
 * Both deliveries copy the shared handle into a local once, so the window checked against
 * kNoWindow is also the one addressed, even if another thread swaps the handle in between.
 */
#include "simulator_messages.h"

#include "relaxed.h"

bool SendTimed(const std::atomic<os::WindowHandle>& target, std::uint32_t message, std::uint64_t wParam,
               std::int64_t lParam, DWORD timeoutMs) {
  const os::WindowHandle window = Get(target);
  return window != os::kNoWindow && os::SendWindowMessage(window, message, wParam, lParam, timeoutMs);
}

bool PostTo(const std::atomic<os::WindowHandle>& target, std::uint32_t message, std::uint64_t wParam,
            std::int64_t lParam) {
  const os::WindowHandle window = Get(target);
  return window != os::kNoWindow && os::PostWindowMessage(window, message, wParam, lParam);
}
