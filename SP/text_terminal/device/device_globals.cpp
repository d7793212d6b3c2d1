/*
 * Holds the process-wide state shared by the device, the window procedure and the re-open thread,
 * starting with no device and no windows. It also supplies the fixed key lists and turns the
 * resolution setting into a window title.
 */
#include "device_globals.h"

#include "relaxed.h"

namespace {

char g_keys[] = "0123456789AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz:*,.";
// Enter, Cancel, Clear, Backspace, function keys 1 to 8.
WORD g_commandKeys[] = {1, 2, 3, 4, 24, 25, 26, 27, 28, 29, 30, 31, 0};

constexpr const char* kSimulatorTitles[] = {"Vexbox_640_480", "Vexbox_800_600", "Vexbox_1024_768"};

}  // namespace

std::atomic<CQLSimulator4TTUDev*> g_pDevice{nullptr};
std::mutex g_deviceGate;
std::atomic<os::WindowHandle> g_hSimulatorWnd{os::kNoWindow};
std::atomic<os::WindowHandle> g_hPinPadWnd{os::kNoWindow};
std::atomic<os::WindowHandle> g_hServiceWnd{os::kNoWindow};
std::atomic<void*> g_hInstance{nullptr};
std::atomic<DWORD> g_dwWindowResolution{1};
WFSTTUKEYDETAIL g_KeyDetail{g_keys, nullptr, g_commandKeys};

const char* SimulatorTitle() {
  const DWORD resolution = Get(g_dwWindowResolution);
  // An index of 3 or more falls back to entry 1, so the table is not read past its end.
  return kSimulatorTitles[resolution < 3 ? resolution : 1];
}
