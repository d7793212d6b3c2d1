#include "os/service_manager.h"

#include <systemd/sd-daemon.h>

namespace os {

// NOTIFY_SOCKET stays in the environment (unset_environment 0), so the
// STOPPING=1 sent later still finds the socket. Programs the service starts
// inherit it, but the manager only takes messages from the unit's main
// process.
void NotifyServiceReady() { (void)sd_notify(0, "READY=1"); }

void NotifyServiceStopping() { (void)sd_notify(0, "STOPPING=1"); }

}  // namespace os
