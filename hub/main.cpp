// atmhub: the machine's network front for XFS4IoT clients. Serves the
// service publisher and one WebSocket route per service of the device root,
// each bridged to the service's local endpoint.
#include <signal.h>

#include <cstring>
#include <iostream>

#include "xfs_host/host_options.h"
#include "metrics/hub_metrics.h"
#include "server/hub_settings.h"
#include "state/hub_state_file.h"
#include "server/origin_check.h"
#include "os/device_root.h"
#include "os/service_manager.h"
#include "panel/panel_routes.h"
#include "panel/static_files.h"
#include "server/tls_context.h"
#include "version/version.h"
#include "server/web_server.h"
#include "xfs4iot/xfs_routes.h"

namespace {

// Printed as it stands by --help. The defaults and ranges in it are plain text, not taken from the
// code that loads the settings, so a changed default or limit has to be changed here too.
constexpr const char* kHelp =
    "usage: atmhub [--port PORTS]\n"
    "       atmhub --help | --version\n\n"
    "Serves the services of the device root ($ATM_ROOT) to XFS4IoT clients over\n"
    "WebSocket:\n"
    "  ws://ADDRESS:PORT/xfs4iot/v1.0/                the service publisher\n"
    "                                                 (ServicePublisher.GetServices)\n"
    "  ws://ADDRESS:PORT/xfs4iot/v1.0/SERVICE/        one service, e.g. CardReader1\n"
    "  http://ADDRESS:PORT/                           the browser panel of the simulated\n"
    "                                                 machine (files from share/atm/web)\n"
    "  http://ADDRESS:PORT/metrics                    figures for a Prometheus server\n"
    "Each WebSocket connection to a service is one connection to its local\n"
    "endpoint xfs/SERVICE.sock. Messages over 2 MiB are refused (close code 1009);\n"
    "a service that does not take the connection within 3 s refuses it with 503.\n\n"
    "Who may connect: over loopback, only the local users named in AllowedUsers\n"
    "(and root); everyone else gets 403 on every path. On another address, only\n"
    "clients with a certificate from TlsClientCa (TLS required).\n\n"
    "Settings, under HKLM\\SOFTWARE\\ATM\\XFS4IoT (a value of another type or\n"
    "range stops atmhub at start):\n"
    "  Ports                     ports tried in order, the first free one is used\n"
    "                            (default \"5846-5856\"; a list such as \"80,5846-5856\" too)\n"
    "  BindAddress               address to listen on (default \"127.0.0.1\")\n"
    "  TlsCertificate            PEM certificate file; with TlsPrivateKey the hub\n"
    "  TlsPrivateKey             serves wss:// only (key: owner-only, unencrypted)\n"
    "  TlsClientCa               PEM authorities whose client certificates are\n"
    "                            accepted; needed on an address other than loopback\n"
    "  AllowPlainNetwork         0 (default) or 1: serve an address other than\n"
    "                            loopback without TLS and client certificates\n"
    "  AllowedUsers              user names, comma-separated (default: the user\n"
    "                            running atmhub)\n"
    "  MaxConnections            connections open at once, 8-65535 (default 256)\n"
    "  MaxConnectionsPerService  hub clients per service, 1-64 (default 48)\n"
    "  TerminalId                the machine's name on its metrics (default: the\n"
    "                            host name)\n"
    "  UnsolicitedAsEvent        0 or 1: send the publisher's unsolicited events\n"
    "                            as type \"event\", as the services do\n\n"
    "Options:\n"
    "  --port PORTS   ports to try instead of the Ports setting\n\n"
    "Prints the publisher's address once it listens, and writes it to\n"
    "xfs/atmhub.json (shown by 'atmctl status'). Stops on SIGTERM or SIGINT,\n"
    "closing every connection. Exit status: 0 after a stop, 1 when it cannot\n"
    "serve (settings, port, TLS files, another atmhub), 2 for bad arguments.\n\n"
    "Examples:\n"
    "  atmhub\n"
    "  atmhub --port 6000-6010\n"
    "  atmctl xfs discover\n";

// Hands back the status it was given, so main can report and leave in one statement. The default 1
// means the hub cannot serve; callers pass 2 for bad arguments, as the help text promises.
int Fail(const std::string& message, int status = 1) {
  std::cerr << "atmhub: " << message << "\n";
  return status;
}

}  // namespace

// Starts the hub in a fixed order: arguments, settings, TLS, state file, routes, port, published
// address, signals. A step that fails returns before the next one begins, so every exit with 1 or
// 2 happens before server.Start().
int main(int argc, char** argv) {
  using namespace atmhub;
  // Comes first because a umask affects only the files created after it is set.
  os::SetPrivateUmask();
  std::string portsOverride;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    }
    if (arg == "--version") {
      std::cout << atm_version::VersionLine("atmhub") << "\n";
      return 0;
    }
    // A --port at the end of the line has no value to take, fails the i + 1 test and is reported
    // as an unknown argument.
    if (arg == "--port" && i + 1 < argc) {
      portsOverride = argv[++i];
    } else {
      return Fail("unknown argument '" + arg + "' (try 'atmhub --help')", 2);
    }
  }
  // Checked after the arguments, so --help and --version still work where the device root is
  // unusable.
  if (os::SayDeviceRootProblem("atmhub")) return 1;

  HubSettings settings;
  std::string error;
  if (!LoadHubSettings(settings, error)) return Fail(error);
  // Applied on top of the loaded settings, so the command line replaces the Ports setting. A bad
  // list here is a bad argument and gives 2, while a bad setting gives 1.
  if (!portsOverride.empty() && !ParsePorts(portsOverride, settings.ports, error)) return Fail("--port: " + error, 2);
  if (const std::string problem = CheckServingRules(settings); !problem.empty()) return Fail(problem);

  // Stays null when no certificate is set. The warning below and the TLS figure of the metrics
  // both read a null pointer as plain serving.
  std::shared_ptr<ssl::context> tls;
  if (!settings.tlsCertificate.empty()) {
    tls = MakeTlsContext(settings.tlsCertificate, settings.tlsPrivateKey, settings.tlsClientCa, error);
    if (!tls) return Fail(error);
  }
  // Only warns; the start goes on. With a TLS context but no client authorities the text names
  // client certificates alone, without a context it names both. A loopback address gets no
  // warning.
  if (settings.allowPlainNetwork && !asio::ip::make_address(settings.bindAddress).is_loopback() &&
      (!tls || settings.tlsClientCa.empty())) {
    std::cerr << "atmhub: AllowPlainNetwork is 1: serving " << settings.bindAddress
              << " without " << (tls ? "client certificates" : "TLS and client certificates")
              << "; anyone who reaches this address may drive the machine\n";
  }

  // Claimed before any port is opened, so a hub that cannot have the state file leaves without
  // having listened.
  HubStateFile state;
  if (!state.Claim(error)) return Fail(error);

  // Declared before the objects that are given a reference to it, so it is destroyed after them.
  asio::io_context io;
  ServiceWatch watch(io, std::chrono::seconds(1));
  panel::PanelHub panelHub(io);
  if (!panelHub.Start()) return Fail("cannot watch the device root (inotify)");
  ServiceShares shares(settings.maxConnectionsPerService);
  Router router;
  AddXfsRoutes(router, io, watch, shares, xfs_host::ReadHostOptions().unsolicitedForm);
  panel::AddPanelRoutes(router, panelHub, panel::WebFolder());
  // Has to follow the two calls that add routes: its constructor wraps the WebSocket routes the
  // router holds at that moment, and one added later would not be counted.
  metrics::HubMetrics hubMetrics(
      io, router, {metrics::ReadTerminalId(), atm_version::ProjectVersion(), atm_version::BuildRevision(), tls != nullptr});
  WebServer server(io, router, tls, AccessRules{settings.allowedUids, settings.maxConnections});
  // Tries the ports in order, so server.port() is known only after this call; the publisher
  // address and the state file below depend on it.
  if (!server.Listen(settings.bindAddress, settings.ports, error)) return Fail(error);

  const std::string publisher =
      PublisherUri(server.tls(), UriHost(asio::ip::make_address(settings.bindAddress)), server.port());
  if (!state.Publish(publisher, error)) return Fail(error);

  // From here on SIGTERM and SIGINT no longer end the process themselves but are delivered through
  // io. The wait is armed once, so a second signal during the stop runs no handler.
  asio::signal_set signals(io, SIGTERM, SIGINT);
  bool stopping = false;
  signals.async_wait([&](error_code error, int) {
    // An error means that the wait was cancelled, not that a signal came.
    if (error) return;
    // Runs on the main thread inside io.run_one(), so the flag needs no lock.
    stopping = true;
    os::NotifyServiceStopping();
    server.Stop();
    watch.Stop();
    panelHub.Stop();
    hubMetrics.Stop();
  });
  server.Start();
  std::cout << "atmhub: service publisher at " << publisher << std::endl;
  std::cout << "atmhub: panel at " << (server.tls() ? "https://" : "http://")
            << UriHost(asio::ip::make_address(settings.bindAddress)) << ":" << server.port() << "/" << std::endl;
  // Readiness is announced last, when the port is open, the address is published and the server
  // has started.
  os::NotifyServiceReady();
  // Runs one handler at a time so that the flag is tested after each; io.run() would return only
  // when no work was left. A result of 0 means that io has nothing more to run.
  while (!stopping && io.run_one() > 0) {
  }
  // Clients get a moment to answer the close frames; then the hub ends
  // whatever is left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // All calls share one deadline, so busy clients cannot stretch the 3 s. The loop also ends
  // early, with 0, once no work is left.
  while (io.run_one_until(deadline) > 0) {
  }
  // Given up only after the closing loop, so the claim is held while connections may still be
  // open.
  state.Release();
  return 0;
}
