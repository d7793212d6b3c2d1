#pragma once
// The hub's listening socket and the connections it accepts, over plain TCP
// or, with a TLS context, over TLS only. Runs on the caller's io_context,
// which is meant to be run by one thread; every member is called on it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "router.h"
#include "session_set.h"

namespace atmhub {

class WebServer {
 public:
  // `tls` null: plain ws:// and http://. The router is used as it is and
  // must outlive the server.
  WebServer(asio::io_context& io, const Router& router, std::shared_ptr<ssl::context> tls);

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
  void Accept();

  asio::io_context& io_;
  const Router& router_;
  std::shared_ptr<ssl::context> tls_;
  tcp::acceptor acceptor_;
  SessionSet sessions_;
  std::uint16_t port_ = 0;
};

}  // namespace atmhub
