#pragma once
// Run-time binding to the board services library "PX7100DLL.dll": NVRAM
// system areas, the NVRAM event log, sensors and function keys. The library is
// loaded by name; all 22 functions are looked up, and the card reader service
// calls four operations of the binding. Every call into the library is a
// guarded call: an exception or access fault inside it becomes the
// operation's failure result and never reaches the caller.
//
// Threads: the binding's state changes only in Load() and Unload(), which run
// before/after every other thread uses it. The library's own thread safety
// applies to the calls; the binding's plain-copy fallback serialises itself
// with a leaf lock held only around the copy.
#include "PX7100DLL.h"
#include "os/types.h"

namespace os {
class Module;
}

class CPX7100DLLWrapper {
 public:
  struct Deferred {};

  // Loads the library and looks up its functions (see Load()).
  CPX7100DLLWrapper();
  // An unloaded binding; constant-initialisable, so a process-wide instance
  // exists before any dynamic initialisation and is bound explicitly later.
  constexpr explicit CPX7100DLLWrapper(Deferred) {}
  virtual ~CPX7100DLLWrapper();
  CPX7100DLLWrapper(const CPX7100DLLWrapper&) = delete;
  CPX7100DLLWrapper& operator=(const CPX7100DLLWrapper&) = delete;

  // Clears both flags and all pointers, loads "PX7100DLL.dll" and looks up the
  // 22 functions. Sets the NVRAM flag when NvramCopyMemory and NvramSetMemory
  // were both found, the bound flag when the other 20 were all found. A
  // missing library leaves both clear. Not thread-safe.
  void Load();
  // Unloads the library (when loaded) and clears both flags and all pointers.
  void Unload();

  // Maps an NVRAM system area. Null when not bound or the library fails.
  void* GetSystemAddr(int area, int size);
  // Releases a mapped system area. 0 when not bound or the library fails.
  BOOL FreeSystemAddr(void* address);
  // Appends one record to the NVRAM event log; the library reads `length`
  // bytes of `record`. -1 when not bound or the library fails.
  int WriteLogNVRAM(const BYTE* record, int length, int reserved);
  // Copies `length` bytes into NVRAM. Does nothing for a null pointer or a zero
  // length; uses the library's NvramCopyMemory when the NVRAM flag is set and
  // an ordinary memory copy otherwise. A failure inside the library is
  // swallowed.
  void NvramCopy(void* destination, const void* source, DWORD length);

  BOOL IsBound() const { return m_bBound; }
  BOOL HasNvramFunctions() const { return m_bNvram; }

 private:
  BOOL m_bBound = 0;
  BOOL m_bNvram = 0;
  os::Module* m_hModule = nullptr;

  px7100::NvramCopyMemoryFn m_pfnNvramCopyMemory = nullptr;
  px7100::NvramSetMemoryFn m_pfnNvramSetMemory = nullptr;
  px7100::BoolFn m_pfnSIUInit = nullptr;
  px7100::BoolFn m_pfnSIUDeInit = nullptr;
  px7100::BoolFn m_pfnIsSafeDoorOpen = nullptr;
  px7100::BoolFn m_pfnIsADASwitchOn = nullptr;
  px7100::BoolFn m_pfnIsOperatorSwitchOn = nullptr;
  px7100::BoolFn m_pfnIsShutdownSwitchOn = nullptr;
  px7100::VoidFn m_pfnClearOperatorSwitch = nullptr;
  px7100::VoidFn m_pfnClearShutdownSwitch = nullptr;
  px7100::SetGuideLightFn m_pfnSetGuideLight = nullptr;
  px7100::BoolFn m_pfnFDKInit = nullptr;
  px7100::BoolFn m_pfnFDKDeInit = nullptr;
  px7100::GetFunctionKeyCodeFn m_pfnGetFunctionKeyCode = nullptr;
  px7100::VoidFn m_pfnClearFunctionKeyBuffer = nullptr;
  px7100::GetSystemAddrFn m_pfnGetSystemAddr = nullptr;
  px7100::FreeAddrFn m_pfnFreeSystemAddr = nullptr;
  px7100::GetAreaAddrFn m_pfnGetJNLAddr = nullptr;
  px7100::FreeAddrFn m_pfnFreeJNLAddr = nullptr;
  px7100::WriteLogNVRAMFn m_pfnWriteLogNVRAM = nullptr;
  px7100::GetAreaAddrFn m_pfnGetLOGAddr = nullptr;
  px7100::FreeAddrFn m_pfnFreeLOGAddr = nullptr;

  void ClearPointers();
};
