#pragma once
// The life of one service process, shared by the service frameworks: checks
// the service name, turns SIGTERM/SIGINT into a stop request, runs the host
// on the endpoint xfs/<service name>.sock with the host settings of the
// registry (read once at start), and runs the calling thread's loop until the
// service ends.
#include <functional>

#include "service_handler.h"
#include "stop_signal.h"

namespace xfs_host {

// Runs on the calling thread until `stop` is requested.
using ThreadLoop = std::function<void(StopSignal& stop)>;

// Says on standard error, one line each, when the endpoint takes connections
// ("<program>: service <name> takes connections on <path>") and when the
// service has stopped. Blocks until the service ends and returns its exit code: 0 after a stop
// by signal, 2 for an invalid service name (reported on stderr), the
// handler's Startup code, or 1 when the endpoint cannot be opened. An empty
// or null service name takes the program name.
int RunService(const char* programName, const char* serviceName, ServiceHandler& handler,
               const ThreadLoop& loop);

// The default loop: waits for the stop request.
void WaitForStop(StopSignal& stop);

}  // namespace xfs_host
