#pragma once
// The message loop of the thread that runs the text terminal service: the
// device's service window belongs to that thread, so its window procedure
// runs only while this loop dispatches the thread's messages.
#include "stop_signal.h"

namespace ttu_framework {

// Runs the calling thread's message loop until `stop` is requested, then
// returns. Called once, on the thread that called RunTextTerminalService.
void RunThreadMessageLoop(xfs_host::StopSignal& stop);

}  // namespace ttu_framework
