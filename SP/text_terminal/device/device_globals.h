#pragma once
// Process-wide values of the text terminal service.
#include <atomic>
#include <mutex>

#include "os/types.h"
#include "os/winmsg.h"
#include "xfs/xfs_ttu.h"

class CQLSimulator4TTUDev;

// The one device object; the window procedure and the re-open thread reach
// the device through it. Cleared when the device is closed or destroyed.
extern std::atomic<CQLSimulator4TTUDev*> g_pDevice;
// Held by the window procedure while it works on the device, and by the
// device while it clears g_pDevice, so no message is handled on a device
// that is being closed.
extern std::mutex g_deviceGate;

extern std::atomic<os::WindowHandle> g_hSimulatorWnd;
extern std::atomic<os::WindowHandle> g_hPinPadWnd;
extern std::atomic<os::WindowHandle> g_hServiceWnd;
// Kept null; the instance of the service window's class.
extern std::atomic<void*> g_hInstance;
// "WindowResolution": which simulator window title is looked for.
extern std::atomic<DWORD> g_dwWindowResolution;

// The key detail KeyDetail hands out; Read checks active keys against its
// key string. Set from the start, so a read before any KeyDetail has it too.
// Used on the command thread only.
extern WFSTTUKEYDETAIL g_KeyDetail;

// The simulator window title of g_dwWindowResolution.
const char* SimulatorTitle();

inline constexpr const char* kPinPadTitle = "MyPinPad";
