#include "reset_program.h"

#include <iostream>

#include "PX7100DLL.h"
#include "function_keys.h"
#include "os/reboot.h"
#include "os/thread.h"
#include "reset_globals.h"
#include "reset_settings.h"
#include "screens.h"
#include "start_condition.h"

namespace {

constexpr DWORD kThreadEndPollMs = 100;

// Runs the screens from 100 until a step ends them, with the function key
// thread forwarding keys meanwhile. False when the thread cannot be started
// (no screen is shown then).
bool RunScreensWithKeys(const ResetDefaults& defaults) {
  os::Thread keyThread;
  // Set before the thread starts, so a screen loop that ends before the
  // thread runs cannot be followed by the thread setting the flag again.
  g_bKeyThreadRun = 1;
  if (!keyThread.Start(FunctionKeyThread)) {
    g_bKeyThreadRun = 0;
    return false;
  }
  for (int screen = kScreenOffer; screen != kNoNextScreen;) screen = RunScreenStep(screen, defaults);

  g_bKeyThreadRun = 0;
  while (keyThread.ExitCode() == os::kStillActive) WaitOnEvent(kThreadEndPollMs);
  keyThread.Join(os::kInfinite);
  return true;
}

}  // namespace

int RunResetUtility() {
  g_hWaitEvent = std::make_unique<os::Event>(true, false);
  FDKInit();
  SIUInit();
  // There is no program instance handle on this platform.
  g_Vistra.Initialize(nullptr, 0, 0, L"Lumo", L"\\ATM\\Screen");

  ResetDefaults defaults;
  if (!ReadResetDefaults(defaults) || CheckStartCondition() == 0) {
    RunScreenStep(kScreenNoReset, defaults);
  } else {
    RunScreensWithKeys(defaults);
  }

  if (!os::RequestReboot("Korrin")) {
    std::cerr << "Korrin: the reboot request failed\n";
    return 1;
  }
  return 0;
}
