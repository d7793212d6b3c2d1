#include "message_loop.h"

namespace ttu_framework {

// Until window messages are wired in, the thread has nothing to dispatch and
// only waits for the stop request.
void RunThreadMessageLoop(xfs_host::StopSignal& stop) { stop.Wait(); }

}  // namespace ttu_framework
