/*
 * Resolves the board library's entry points at run time and forwards calls into it. Load() fills
 * one pointer per function and condenses the outcome into two flags; the forwarding methods test a
 * flag, not their own pointer. Each library call goes through os::RunGuarded with the function
 * pointer copied to a local first, and where a result is returned, any outcome but Ok becomes a
 * fixed failure value. The NVRAM copy hangs on its own flag and falls back to memcpy without it.
 */
#include "CPX7100DLLWrapper.h"

#include <cstring>
#include <mutex>

#include "os/guarded_call.h"
#include "os/module.h"

namespace {

// Fn is deduced from the member passed in, so the cast takes on whatever signature that member
// declares. Nothing checks it against the library's real function.
template <typename Fn>
void LookUp(const os::Module& module, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(module.Symbol(name));
}

}  // namespace

CPX7100DLLWrapper::CPX7100DLLWrapper() { Load(); }

CPX7100DLLWrapper::~CPX7100DLLWrapper() { Unload(); }

// Leaves m_hModule alone, because Unload() still needs it afterwards to delete the module.
void CPX7100DLLWrapper::ClearPointers() {
  m_bBound = 0;
  m_bNvram = 0;
  m_pfnNvramCopyMemory = nullptr;
  m_pfnNvramSetMemory = nullptr;
  m_pfnSIUInit = nullptr;
  m_pfnSIUDeInit = nullptr;
  m_pfnIsSafeDoorOpen = nullptr;
  m_pfnIsADASwitchOn = nullptr;
  m_pfnIsOperatorSwitchOn = nullptr;
  m_pfnIsShutdownSwitchOn = nullptr;
  m_pfnClearOperatorSwitch = nullptr;
  m_pfnClearShutdownSwitch = nullptr;
  m_pfnSetGuideLight = nullptr;
  m_pfnFDKInit = nullptr;
  m_pfnFDKDeInit = nullptr;
  m_pfnGetFunctionKeyCode = nullptr;
  m_pfnClearFunctionKeyBuffer = nullptr;
  m_pfnGetSystemAddr = nullptr;
  m_pfnFreeSystemAddr = nullptr;
  m_pfnGetJNLAddr = nullptr;
  m_pfnFreeJNLAddr = nullptr;
  m_pfnWriteLogNVRAM = nullptr;
  m_pfnGetLOGAddr = nullptr;
  m_pfnFreeLOGAddr = nullptr;
}

void CPX7100DLLWrapper::Load() {
  // Lets Load() be repeated: the old module goes first, so a failed reload leaves no pointer into
  // it.
  Unload();
  auto* module = new os::Module;
  if (!module->Load("PX7100DLL.dll")) {
    // No library: the service runs without NVRAM and without event records.
    delete module;
    return;
  }
  // The member owns the module from here on; Unload() deletes it.
  m_hModule = module;

  LookUp(*module, "NvramCopyMemory", m_pfnNvramCopyMemory);
  LookUp(*module, "NvramSetMemory", m_pfnNvramSetMemory);
  LookUp(*module, "SIUInit", m_pfnSIUInit);
  LookUp(*module, "SIUDeInit", m_pfnSIUDeInit);
  LookUp(*module, "IsSafeDoorOpen", m_pfnIsSafeDoorOpen);
  LookUp(*module, "IsADASwitchOn", m_pfnIsADASwitchOn);
  LookUp(*module, "IsOperatorSwitchOn", m_pfnIsOperatorSwitchOn);
  LookUp(*module, "IsShutdownSwitchOn", m_pfnIsShutdownSwitchOn);
  LookUp(*module, "ClearOperatorSwitch", m_pfnClearOperatorSwitch);
  LookUp(*module, "ClearShutdownSwitch", m_pfnClearShutdownSwitch);
  LookUp(*module, "SetGuideLight", m_pfnSetGuideLight);
  LookUp(*module, "FDKInit", m_pfnFDKInit);
  LookUp(*module, "FDKDeInit", m_pfnFDKDeInit);
  LookUp(*module, "GetFunctionKeyCode", m_pfnGetFunctionKeyCode);
  LookUp(*module, "ClearFunctionKeyBuffer", m_pfnClearFunctionKeyBuffer);
  LookUp(*module, "GetSystemAddr", m_pfnGetSystemAddr);
  LookUp(*module, "FreeSystemAddr", m_pfnFreeSystemAddr);
  LookUp(*module, "GetJNLAddr", m_pfnGetJNLAddr);
  LookUp(*module, "FreeJNLAddr", m_pfnFreeJNLAddr);
  LookUp(*module, "WriteLogNVRAM", m_pfnWriteLogNVRAM);
  LookUp(*module, "GetLOGAddr", m_pfnGetLOGAddr);
  LookUp(*module, "FreeLOGAddr", m_pfnFreeLOGAddr);

  // Judged apart from the other 20: a missing sensor function disables the event log but not
  // copying through the library.
  m_bNvram = m_pfnNvramCopyMemory != nullptr && m_pfnNvramSetMemory != nullptr;
  // All or nothing. With 19 of the 20 found the flag is 0, and GetSystemAddr, FreeSystemAddr and
  // WriteLogNVRAM fail even if their own pointer is set.
  m_bBound = m_pfnSIUInit && m_pfnSIUDeInit && m_pfnIsSafeDoorOpen && m_pfnIsADASwitchOn &&
             m_pfnIsOperatorSwitchOn && m_pfnIsShutdownSwitchOn && m_pfnClearOperatorSwitch &&
             m_pfnClearShutdownSwitch && m_pfnSetGuideLight && m_pfnFDKInit && m_pfnFDKDeInit &&
             m_pfnGetFunctionKeyCode && m_pfnClearFunctionKeyBuffer && m_pfnGetSystemAddr &&
             m_pfnFreeSystemAddr && m_pfnGetJNLAddr && m_pfnFreeJNLAddr && m_pfnWriteLogNVRAM &&
             m_pfnGetLOGAddr && m_pfnFreeLOGAddr;
}

void CPX7100DLLWrapper::Unload() {
  // Runs before the delete, so no flag or pointer still offers a function of a library that is
  // gone.
  ClearPointers();
  if (m_hModule != nullptr) {
    delete m_hModule;
    // Keeps the destructor from deleting the module again after an explicit Unload().
    m_hModule = nullptr;
  }
}

void* CPX7100DLLWrapper::GetSystemAddr(int area, int size) {
  if (!m_bBound) return nullptr;
  void* address = nullptr;
  auto fn = m_pfnGetSystemAddr;
  if (os::RunGuarded([&] { address = fn(area, size); }) != os::GuardResult::Ok) return nullptr;
  return address;
}

BOOL CPX7100DLLWrapper::FreeSystemAddr(void* address) {
  if (!m_bBound) return 0;
  BOOL result = 0;
  auto fn = m_pfnFreeSystemAddr;
  if (os::RunGuarded([&] { result = fn(address); }) != os::GuardResult::Ok) return 0;
  return result;
}

int CPX7100DLLWrapper::WriteLogNVRAM(const BYTE* record, int length, int reserved) {
  if (!m_bBound) return -1;
  int result = -1;
  auto fn = m_pfnWriteLogNVRAM;
  // A value the library itself returns is passed on unchanged; only a failed guard is mapped to -1
  // here.
  if (os::RunGuarded([&] { result = fn(record, length, reserved); }) != os::GuardResult::Ok) return -1;
  return result;
}

void CPX7100DLLWrapper::NvramCopy(void* destination, const void* source, DWORD length) {
  if (destination == nullptr || source == nullptr || length == 0) return;
  if (!m_bNvram) {
    // The command and status threads may write the same NVRAM field at once;
    // serialise the plain copies so a field never holds a mix of two writes.
    static std::mutex plainCopyLock;
    std::lock_guard<std::mutex> lock(plainCopyLock);
    std::memcpy(destination, source, length);
    return;
  }
  auto fn = m_pfnNvramCopyMemory;
  os::RunGuarded([&] { fn(destination, source, length); });
}
