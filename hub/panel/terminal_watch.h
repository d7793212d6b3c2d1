#pragma once
// Follows the terminal simulator's changes through a "watch" connection to
// its control socket (devices/terminal.sock): each line it sends means the
// screen, LEDs or read state changed. Reconnects when asked (the socket file
// appeared). Server thread only; nothing blocks (the connect is a
// non-blocking one to a local socket).
//
// Each connection is a run of its own: Stop() drops the run, Connect() makes
// a new one, and a completion of an earlier run (a read still queued when
// its socket was closed) finds its run gone and does nothing.
#include <functional>
#include <memory>
#include <string>

#include "server/server_types.h"

namespace atmhub::panel {

class TerminalWatch {
 public:
  // `changed` runs on the server thread after each change and when the
  // connection comes or goes.
  TerminalWatch(asio::io_context& io, std::function<void()> changed);
  ~TerminalWatch();
  TerminalWatch(const TerminalWatch&) = delete;
  TerminalWatch& operator=(const TerminalWatch&) = delete;

  // Connects to the simulator, in place of the connection held so far: that
  // one may be to a simulator that has gone, its end not read yet. Without a
  // simulator, nothing changes.
  void Connect();
  void Stop();

 private:
  struct Run;
  void ReadLines(const std::shared_ptr<Run>& run);
  void Lost(const std::shared_ptr<Run>& run);

  asio::io_context& io_;
  std::function<void()> changed_;
  std::shared_ptr<Run> run_;  // null while not connected
};

}  // namespace atmhub::panel
