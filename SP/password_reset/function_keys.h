#pragma once
// Forwarding of the board's function keys to the screen control.
#include <string_view>

#include "os/types.h"

// The key event name for a board function key code ("F1" for 16, ...), or an
// empty view for a code the utility ignores.
std::wstring_view KeyEventName(BYTE code);

// Thread body: empties the board's key buffer, then every 50 ms (a wait on
// g_hWaitEvent) takes one key code and passes a known one to g_Vistra, while
// g_bKeyThreadRun is set. The caller sets g_bKeyThreadRun before starting
// the thread. Returns 0.
DWORD FunctionKeyThread();
