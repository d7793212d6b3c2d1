#pragma once
// Process-wide state of the reset utility.
#include <atomic>
#include <memory>

#include "Vistra.h"
#include "os/sync.h"
#include "os/types.h"

// The screen control; constructed during static initialisation, destroyed at
// process exit. Called from the main thread and the function key thread.
extern CVistra g_Vistra;

// Manual-reset event, created unsignalled by the entry and never signalled:
// every pause of the program is a timed wait on it.
extern std::unique_ptr<os::Event> g_hWaitEvent;

// Keeps the function key thread running; cleared by the main thread.
extern std::atomic<BOOL> g_bKeyThreadRun;

// The board's register block (76 bytes at physical 0x41500000), mapped by
// CheckStartCondition and kept until the process ends; null when unmapped.
extern volatile BYTE* g_pBoardRegs;

// A product pause of `ms` milliseconds as a timed wait on g_hWaitEvent.
// Returns true when the event was signalled (never, in this program).
bool WaitOnEvent(DWORD ms);
