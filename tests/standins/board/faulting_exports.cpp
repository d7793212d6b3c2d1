// Test-only versions of three board library functions that fail the way a
// broken library would: by throwing or by raising an access fault.
#include <signal.h>

#include <stdexcept>

#include "PX7100DLL.h"

extern "C" {

void NvramCopyMemory(void*, const void*, DWORD) { throw std::runtime_error("NVRAM copy failed"); }

int WriteLogNVRAM(const BYTE*, int, int) {
  raise(SIGSEGV);
  return 0;
}

BOOL FreeSystemAddr(void*) {
  raise(SIGSEGV);
  return 1;
}

}  // extern "C"
