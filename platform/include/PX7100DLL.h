#pragma once
// The board services library (NVRAM areas and event log, sensor and indicator
// unit, function keys), as this system calls it. Exported by name with C
// linkage. Booleans are 32-bit (nonzero = true).
#include "os/types.h"

extern "C" {

void NvramCopyMemory(void* destination, const void* source, DWORD length);
void NvramSetMemory(void* destination, int value, DWORD length);
BOOL SIUInit();
BOOL SIUDeInit();
BOOL IsSafeDoorOpen();
BOOL IsADASwitchOn();
BOOL IsOperatorSwitchOn();
BOOL IsShutdownSwitchOn();
void ClearOperatorSwitch();
void ClearShutdownSwitch();
void SetGuideLight(BYTE light, BYTE state);
BOOL FDKInit();
BOOL FDKDeInit();
BYTE GetFunctionKeyCode();
void ClearFunctionKeyBuffer();
void* GetSystemAddr(int area, int size);
BOOL FreeSystemAddr(void* address);
void* GetJNLAddr(int area);
BOOL FreeJNLAddr(void* address);
int WriteLogNVRAM(const BYTE* record, int length, int reserved);
void* GetLOGAddr(int area);
BOOL FreeLOGAddr(void* address);

}  // extern "C"

// Function pointer types for run-time binding, one per export.
namespace px7100 {
using NvramCopyMemoryFn = void (*)(void*, const void*, DWORD);
using NvramSetMemoryFn = void (*)(void*, int, DWORD);
using BoolFn = BOOL (*)();
using VoidFn = void (*)();
using SetGuideLightFn = void (*)(BYTE, BYTE);
using GetFunctionKeyCodeFn = BYTE (*)();
using GetSystemAddrFn = void* (*)(int, int);
using FreeAddrFn = BOOL (*)(void*);
using GetAreaAddrFn = void* (*)(int);
using WriteLogNVRAMFn = int (*)(const BYTE*, int, int);
}  // namespace px7100
