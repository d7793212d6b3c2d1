#pragma once
// The hub's listening socket and the connections it accepts, over plain TCP
// or, with a TLS context, over TLS only. Runs on the caller's io_context,
// which is meant to be run by one thread; every member is called on it.
//
// Who may connect: a connection from a loopback address is checked against
// the local users allowed (the owner of the peer socket, from the kernel);
// anyone else gets 403 on every request. Connections from elsewhere are
// checked by TLS (client certificates) where the settings ask for it.
// At most `maxConnections` are open at once (more are closed at once), and
// when the process runs out of descriptors accepting pauses until a
// connection closes.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/router.h"
#include "server/session_set.h"

namespace atmhub {

struct AccessRules {
  std::vector<uid_t> allowedUids;  // local users who may connect over loopback
  std::uint32_t maxConnections = 256;
};

class WebServer {
 public:
  // `tls` null: plain ws:// and http://. The router is used as it is and
  // must outlive the server.
  WebServer(asio::io_context& io, const Router& router, std::shared_ptr<ssl::context> tls, AccessRules rules);
  ~WebServer();

  // Binds `address` on the first port of `ports` that is free, and listens.
  // False with the reason in `error` when the address is not valid or no
  // port binds.
  bool Listen(const std::string& address, const std::vector<std::uint16_t>& ports, std::string& error);

  std::uint16_t port() const { return port_; }
  bool tls() const { return tls_ != nullptr; }

  // Starts accepting connections.
  void Start();
  // Stops accepting and ends every open connection (WebSockets with 1001).
  void Stop();

 private:
  struct Slots;
  void Accept();
  void Serve(tcp::socket socket);
  // The 403 reason for a connection from `remote` to `local`, or "".
  std::string Refusal(const tcp::endpoint& local, const tcp::endpoint& remote) const;

  asio::io_context& io_;
  const Router& router_;
  std::shared_ptr<ssl::context> tls_;
  AccessRules rules_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  SessionSet sessions_;
  std::shared_ptr<Slots> slots_;
  std::uint16_t port_ = 0;
};

}  // namespace atmhub
