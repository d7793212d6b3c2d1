#pragma once
// Follows the terminal simulator's changes through a "watch" connection to
// its control socket (devices/terminal.sock): each line it sends means the
// screen, LEDs or read state changed. Reconnects when asked (the socket file
// appeared). Server thread only.
#include <functional>
#include <string>

#include "server_types.h"

namespace atmhub::panel {

class TerminalWatch {
 public:
  // `changed` runs on the server thread after each change and when the
  // connection comes or goes.
  TerminalWatch(asio::io_context& io, std::function<void()> changed);

  // Connects unless connected; without a simulator, nothing happens.
  void Connect();
  void Stop();

 private:
  void ReadLine();
  void Lost();

  asio::local::stream_protocol::socket socket_;
  std::function<void()> changed_;
  std::string in_;
  bool connected_ = false;
};

}  // namespace atmhub::panel
