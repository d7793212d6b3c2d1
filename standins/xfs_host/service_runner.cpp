/*
 * Runs a service from name check to exit code: it starts the host on the service's socket, hands
 * the calling thread to the loop, and shuts the host down once the loop returns.
 */
#include "service_runner.h"

#include <cstdio>
#include <string>

#include "endpoint.h"
#include "host.h"
#include "host_options.h"
#include "os/service_manager.h"
#include "unix_socket_transport.h"

namespace xfs_host {

void WaitForStop(StopSignal& stop) { stop.Wait(); }

int RunService(const char* programName, const char* serviceName, ServiceHandler& handler,
               const ThreadLoop& loop) {
  const std::string program = programName ? programName : "";
  const std::string name = serviceName && *serviceName ? serviceName : program;
  std::string why;
  if (!IsValidServiceName(name, why)) {
    std::fprintf(stderr, "%s: invalid service name '%s': %s\n", program.c_str(), name.c_str(), why.c_str());
    return 2;
  }
  // Declared before the signal watcher, the transport and the host, so it is destroyed after them;
  // the watcher thread keeps a reference to it.
  StopSignal stop;
  TerminationSignals signals(stop);
  const auto endpoint = EndpointPath(name);
  UnixSocketTransport transport(endpoint);
  Host host(handler, stop, ReadHostOptions());
  host.Start(transport, program + ": service " + name + " takes connections on " + endpoint.string(), name);
  loop(stop);
  os::NotifyServiceStopping();
  const int exitCode = host.Shutdown();
  if (host.Served()) {
    std::fprintf(stderr, "%s: service %s stopped (exit code %d)\n", program.c_str(), name.c_str(), exitCode);
  }
  return exitCode;
}

}  // namespace xfs_host
