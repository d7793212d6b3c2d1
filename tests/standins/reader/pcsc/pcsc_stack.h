#pragma once
// The real PC/SC stack for a test: a pcscd of the test's own (started through
// pcscd_launcher) with the virtual reader driver vpcd on a free loopback port,
// reached through a socket of the test's own. Constructing it points this
// process's PC/SC clients (and every child it starts) at that socket.
//
// Threads: one test thread.
#include <string>

#include "child_process.h"

namespace pcsc_test {

class PcscStack {
 public:
  // The name pcscd gives vpcd's first reader.
  static constexpr const char* kReaderName = "Virtual PCD 00 00";

  // Prepares a temporary folder with the socket and the reader
  // configuration on a free pair of ports; starts nothing.
  PcscStack();
  ~PcscStack();  // stops pcscd and removes the folder

  // Why the stack cannot run on this machine ("" when it can): pcscd or the
  // vpcd driver missing.
  static std::string Missing();

  // Starts pcscd and waits until it is ready. False with `error` when it does
  // not come up (`skip` set when it cannot run on this machine).
  bool Start(std::string& error, bool& skip);
  // Stops pcscd (SIGTERM) and waits for it.
  void Stop();

  int cardPort() const { return port_; }
  const std::string& socketPath() const { return socket_; }
  std::string Log() const { return daemon_.Output() + daemon_.Errors(); }

 private:
  std::string folder_;
  std::string socket_;
  std::string config_;
  int port_ = 0;
  testing_support::ChildProcess daemon_;
};

}  // namespace pcsc_test
