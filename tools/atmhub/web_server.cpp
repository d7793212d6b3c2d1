#include "web_server.h"

#include "http_session.h"

namespace atmhub {

WebServer::WebServer(asio::io_context& io, const Router& router, std::shared_ptr<ssl::context> tls)
    : io_(io), router_(router), tls_(std::move(tls)), acceptor_(io) {}

bool WebServer::Listen(const std::string& address, const std::vector<std::uint16_t>& ports, std::string& error) {
  error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) {
    error = "'" + address + "' is not an IP address";
    return false;
  }
  std::string lastError = "no port given";
  for (const std::uint16_t port : ports) {
    tcp::acceptor acceptor(io_);
    const tcp::endpoint endpoint(ip, port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      lastError = "port " + std::to_string(port) + ": " + ec.message();
      continue;
    }
    acceptor_ = std::move(acceptor);
    port_ = acceptor_.local_endpoint().port();
    return true;
  }
  error = "cannot listen on " + address + " (" + lastError + ")";
  return false;
}

void WebServer::Start() { Accept(); }

void WebServer::Accept() {
  acceptor_.async_accept([this](error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!error) {
      ConnectionInfo info;
      error_code ignored;
      info.local = socket.local_endpoint(ignored);
      info.remote = socket.remote_endpoint(ignored);
      info.tls = tls_ != nullptr;
      // A service answers a command with an acknowledge and a completion,
      // two small messages written one after the other. With Nagle's
      // algorithm the second waits for the client's delayed ACK of the
      // first, some 40 ms on every command; send each message at once.
      socket.set_option(tcp::no_delay(true), ignored);
      if (tls_) {
        std::make_shared<HttpSession<TlsStream>>(TlsStream(std::move(socket), *tls_), router_, sessions_, info)
            ->Start();
      } else {
        std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), router_, sessions_, info)->Start();
      }
    }
    Accept();
  });
}

void WebServer::Stop() {
  error_code ignored;
  acceptor_.close(ignored);
  sessions_.ShutdownAll();
}

}  // namespace atmhub
