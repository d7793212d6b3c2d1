#include "server/web_server.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "server/http_session.h"
#include "server/hub_counters.h"
#include "server/peer_identity.h"

namespace atmhub {

// The open connections, shared with the slot each connection holds, so a
// connection that ends after the server is gone touches nothing of it.
struct WebServer::Slots {
  std::uint32_t open = 0;
  bool paused = false;  // accepting waits for a connection to close
  // When the pause was last said (at most once a minute, as an attack at
  // the limit pauses again at every connection that closes).
  std::optional<std::chrono::steady_clock::time_point> told;
  WebServer* server = nullptr;
};

namespace {

// Out of descriptors, with no connection of the hub's own to wait for:
// accepting is tried again after this long.
constexpr auto kAcceptRetry = std::chrono::seconds(1);
constexpr auto kTellAgainAfter = std::chrono::minutes(1);

bool IsLoopback(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  }
  return address.is_loopback();
}

}  // namespace

WebServer::WebServer(asio::io_context& io, const Router& router, std::shared_ptr<ssl::context> tls, AccessRules rules)
    : io_(io),
      router_(router),
      tls_(std::move(tls)),
      rules_(std::move(rules)),
      acceptor_(io),
      retry_(io),
      slots_(std::make_shared<Slots>()) {
  slots_->server = this;
}

WebServer::~WebServer() { slots_->server = nullptr; }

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
    if (error == asio::error::no_descriptors || error.value() == ENFILE || error == asio::error::no_buffer_space ||
        error == asio::error::no_memory) {
      // Re-arming now would fail again at once and spin: wait for one of
      // our connections to close (or a while, when none is open).
      const auto now = std::chrono::steady_clock::now();
      if (!slots_->told || now - *slots_->told > kTellAgainAfter) {
        std::cerr << "atmhub: out of descriptors (" << error.message()
                  << "); accepting paused until a connection closes\n";
        slots_->told = now;
      }
      slots_->paused = true;
      retry_.expires_after(kAcceptRetry);
      retry_.async_wait([this, slots = std::weak_ptr<Slots>(slots_)](error_code error) {
        auto alive = slots.lock();
        if (error || !alive || !alive->paused || !acceptor_.is_open()) return;
        alive->paused = false;
        Accept();
      });
      return;
    }
    if (!error) Serve(std::move(socket));
    Accept();
  });
}

void WebServer::Serve(tcp::socket socket) {
  if (slots_->open >= rules_.maxConnections) {
    // Over the cap: closed at once, so the hub's descriptors stay its own.
    metrics::CountRefusal(metrics::RefusalReason::OverCap);
    error_code ignored;
    socket.close(ignored);
    return;
  }
  ConnectionInfo info;
  error_code ignored;
  info.local = socket.local_endpoint(ignored);
  info.remote = socket.remote_endpoint(ignored);
  info.tls = tls_ != nullptr;
  info.refusal = Refusal(info.local, info.remote);
  ++slots_->open;
  info.slot = std::shared_ptr<void>(slots_.get(), [slots = std::weak_ptr<Slots>(slots_)](void*) {
    auto alive = slots.lock();
    if (!alive) return;
    --alive->open;
    if (alive->paused && alive->server != nullptr) {
      alive->paused = false;
      alive->server->retry_.cancel();
      if (alive->server->acceptor_.is_open()) alive->server->Accept();
    }
  });
  // A service answers a command with an acknowledge and a completion,
  // two small messages written one after the other. With Nagle's
  // algorithm the second waits for the client's delayed ACK of the
  // first, some 40 ms on every command; send each message at once.
  socket.set_option(tcp::no_delay(true), ignored);
  if (tls_) {
    std::make_shared<HttpSession<TlsStream>>(TlsStream(std::move(socket), *tls_), router_, sessions_, info)->Start();
  } else {
    std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), router_, sessions_, info)->Start();
  }
}

std::string WebServer::Refusal(const tcp::endpoint& local, const tcp::endpoint& remote) const {
  if (!IsLoopback(remote.address())) return "";
  const auto uid = LoopbackPeerUid(local, remote);
  if (!uid) return "the connecting user is not known";
  if (std::find(rules_.allowedUids.begin(), rules_.allowedUids.end(), *uid) != rules_.allowedUids.end()) return "";
  return "user " + std::to_string(*uid) + " may not use this machine's services (see AllowedUsers)";
}

void WebServer::Stop() {
  error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
  sessions_.StopAll();
}

}  // namespace atmhub
