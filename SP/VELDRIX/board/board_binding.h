#pragma once
// The card reader service's process-wide board binding and its mapping of
// NVRAM system area 5.
#include "CPX7100DLLWrapper.h"

// The one binding of the process. Unbound until the service's static
// initialisation loads it (see InitialiseServiceStatics); destroyed, and the
// library unloaded, at process exit.
extern CPX7100DLLWrapper g_PX7100DLL;

// NVRAM system area 5 (4096 bytes), or null when the board did not hand it
// out or after the device object released it.
extern void* g_pNvramSysArea;

// Area number and size of the card reader service's NVRAM system area.
inline constexpr int kNvramSysAreaNumber = 5;
inline constexpr int kNvramSysAreaSize = 4096;
