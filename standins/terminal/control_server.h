#pragma once
// The simulator's control socket, devices/terminal.sock of the device root,
// for tests and engineers. One command line per connection; the answer is
// "ok" or "error: <reason>" on the first line, then the command's output.
//
//   type TEXT                       presses each character of TEXT, back to back
//   key enter|cancel|clear          presses a command key
//   switch supervisor|inservice     sets the operator switch
//   close                           closes the simulator
//   screen | attributes | state     the grid, its attribute bits, the state
//   watch                           keeps the connection: after "ok", one
//                                   line "changed" whenever the terminal's
//                                   view changes (several changes may come
//                                   as one line)
//
// The server runs on a thread of its own until Stop().
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "terminal.h"

namespace vexbox {

class ControlServer {
 public:
  // `requestClose` is called (on the server thread) for "close".
  ControlServer(Terminal& terminal, std::function<void()> requestClose);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Listens on the socket; false (with a reason) when another simulator
  // already answers there or the socket cannot be made.
  bool Start(std::string& error);
  void Stop();

  // Runs one command line and returns the whole answer.
  std::string Execute(const std::string& line);

 private:
  void Serve();
  // Takes a new connection: a watch joins the watchers, anything else is
  // answered and closed.
  void Accept();
  // Tells every watcher of a change; drops those that are gone.
  void NotifyWatchers();
  Terminal& terminal_;
  std::function<void()> requestClose_;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  int wakeFd_ = -1;           // eventfd the terminal's change listener signals
  std::vector<int> watchers_;  // server thread only
};

}  // namespace vexbox
