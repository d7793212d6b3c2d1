/*
 * Runs the three start-up steps straight through, without testing any step's outcome.
 */
#include "service_statics.h"

#include <new>

#include "CTool.h"
#include "board_binding.h"

void InitialiseServiceStatics() {
  g_PX7100DLL.Load();
  g_pNvramSysArea = g_PX7100DLL.GetSystemAddr(kNvramSysAreaNumber, kNvramSysAreaSize);
  g_pTool = new (std::nothrow) CTool;
}
