#pragma once
// The card reader service's static initialisation, in its fixed order:
//   1. the board binding g_PX7100DLL loads the board library (it is unloaded
//      again at process exit),
//   2. NVRAM system area 5 is mapped into g_pNvramSysArea (null when the board
//      does not hand it out),
//   3. the trace object is created in g_pTool (null if allocation fails), so
//      its NVRAM writes can use the area from the first line on.
// The service program calls this first in its entry, once the device root
// and its claim on the service name are checked; tests call it in place of
// that. Call once per process
// (again only after the device object's teardown). Not thread-safe.
void InitialiseServiceStatics();
