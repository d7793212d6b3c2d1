#include "reset_globals.h"

CVistra g_Vistra;
std::unique_ptr<os::Event> g_hWaitEvent;
std::atomic<BOOL> g_bKeyThreadRun{0};
volatile BYTE* g_pBoardRegs = nullptr;

bool WaitOnEvent(DWORD ms) { return g_hWaitEvent->WaitPause(ms); }
