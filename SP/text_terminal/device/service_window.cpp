#include "service_window.h"

#include <mutex>
#include <string>

#include "CQLSimulator4TTUDev.h"
#include "TtuSimulatorProtocol.h"
#include "device_globals.h"
#include "relaxed.h"

namespace {

constexpr const char* kClassName = "TTU SP";
constexpr const char* kWindowTitle = "TTU SP Main Wnd";
// How much of a window title the searches compare.
constexpr std::size_t kSimulatorTitleChars = 255;
constexpr std::size_t kPinPadTitleChars = 120;

// Stores `window` in `handle` when its title (cut to `titleChars`) is
// `expected`; returns whether the enumeration goes on.
BOOL MatchTitle(os::WindowHandle window, const char* expected, std::size_t titleChars,
                std::atomic<os::WindowHandle>& handle) {
  std::string title;
  if (!os::GetWindowTitle(window, title)) return 1;  // go on
  if (title.substr(0, titleChars) != expected) return 1;  // go on
  Put(handle, window);
  return 0;  // found: stop
}

bool Search(BOOL (*callback)(os::WindowHandle, std::int64_t), const std::atomic<os::WindowHandle>& handle) {
  os::EnumerateWindows([callback](os::WindowHandle window) { return callback(window, 0) != 0; });
  return Get(handle) != os::kNoWindow;
}

}  // namespace

BOOL CreateServiceWindow() {
  // A second device object in the same process finds the class registered.
  static const bool registered = os::RegisterWindowClass(kClassName, WndProc);
  if (!registered) return 0;
  const os::WindowHandle window = os::CreateTopLevelWindow(kClassName, kWindowTitle);
  Put(g_hServiceWnd, window);
  return window != os::kNoWindow ? 1 : 0;
}

std::int64_t WndProc(os::WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
  switch (message) {
    case WM_SP_OPERATOR_SWITCH:
    case WM_SP_NUMBER_PRESS:
    case WM_SP_KEY_PRESS:
    case WM_SP_ENTER_PRESS:
    case WM_SP_COMMAND_PRESS:
    case WM_SP_SIMULATOR_CLOSED:
      break;
    default:
      return os::DefaultWindowProcedure(window, message, wParam, lParam);
  }
  std::lock_guard lock(g_deviceGate);
  CQLSimulator4TTUDev* device = Get(g_pDevice);
  // A closed device takes no more messages.
  if (device == nullptr) return os::DefaultWindowProcedure(window, message, wParam, lParam);
  switch (message) {
    case WM_SP_OPERATOR_SWITCH:
      device->OnOperatorSwitch(wParam);
      break;
    case WM_SP_NUMBER_PRESS:
      device->OnNumberMessage();
      break;
    case WM_SP_SIMULATOR_CLOSED:
      device->OnSimulatorClosed();
      break;
    default:
      device->OnKeyMessage();
      break;
  }
  return 0;
}

BOOL FindSimulatorWindowProc(os::WindowHandle window, std::int64_t /*unused*/) {
  return MatchTitle(window, SimulatorTitle(), kSimulatorTitleChars, g_hSimulatorWnd);
}

BOOL FindPinPadWindowProc(os::WindowHandle window, std::int64_t /*unused*/) {
  return MatchTitle(window, kPinPadTitle, kPinPadTitleChars, g_hPinPadWnd);
}

bool SearchSimulatorWindow() { return Search(FindSimulatorWindowProc, g_hSimulatorWnd); }

bool SearchPinPadWindow() { return Search(FindPinPadWindowProc, g_hPinPadWnd); }
