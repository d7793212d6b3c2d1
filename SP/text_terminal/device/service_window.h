#pragma once
// The service's own hidden window "TTU SP Main Wnd", where the simulator
// sends keys and events, and the window searches by title.
#include <cstdint>

#include "os/types.h"
#include "os/winmsg.h"

// Registers the class "TTU SP" and creates the window on the calling thread
// (which must run its messages); stores it in g_hServiceWnd. Nonzero on
// success.
BOOL CreateServiceWindow();

// The window procedure: operator switch, key and simulator-closed messages
// go to g_pDevice (while there is one); everything else gets the default
// handling. Runs on the window's thread.
std::int64_t WndProc(os::WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

// Enumeration callbacks: on a window titled like the simulator window resp.
// "MyPinPad" (exact, case included) store it in g_hSimulatorWnd resp.
// g_hPinPadWnd and stop (0); otherwise go on (1).
BOOL FindSimulatorWindowProc(os::WindowHandle window, std::int64_t unused);
BOOL FindPinPadWindowProc(os::WindowHandle window, std::int64_t unused);

// Enumerates the top-level windows with one of the callbacks above; true
// when the window was found.
bool SearchSimulatorWindow();
bool SearchPinPadWindow();
