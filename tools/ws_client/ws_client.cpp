/*
 * Turns asynchronous connection operations into blocking calls. Connect, Send and Close each start
 * an operation whose handler sets a local flag, then run the I/O context on the calling thread
 * until that flag is set or a deadline passes. Once connected, a read stays pending, so whichever
 * call runs the context may also fill the inbox, and Read takes messages from there. Connect has
 * to succeed before Send can work, and a time-out in Connect or Send drops the whole connection.
 */
#include "ws_client/ws_client.h"

#include <chrono>
#include <optional>

#include "ws_client/ws_connection.h"

namespace ws_client {

using namespace beast_names;
using Clock = std::chrono::steady_clock;

struct WebSocketClient::Impl {
  // A fresh I/O context per connection: dropping it with the connection
  // drops every handler still pending, so none of them runs later against
  // a connection (or a caller's wait) that is gone.
  std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
  std::optional<ssl::context> tls;
  // Declared after the context and the TLS settings because members are destroyed in reverse
  // order, and the connection refers to both.
  std::unique_ptr<Connection> connection;
  Inbox inbox;

  // Forgets the connection and everything pending on it; the inbox is
  // marked closed.
  void Reset() {
    // The connection goes before its context is replaced, since its socket belongs to that
    // context. Messages already in the inbox stay there, so Read can still hand them out after a
    // close.
    if (connection) connection->CloseSocket();
    connection.reset();
    io = std::make_unique<asio::io_context>();
    inbox.closed = true;
  }

  // Runs handlers until `done` or the deadline; false on the deadline.
  bool RunUntil(const bool& done, Clock::time_point deadline) {
    // `done` is a reference because the handlers run below are what change it.
    while (!done) {
      // A context that ran out of work stays stopped, and would run nothing more until restarted.
      if (io->stopped()) io->restart();
      if (io->run_one_until(deadline) == 0 && Clock::now() >= deadline) return done;
    }
    return true;
  }
};

// Marked closed from the start, so that before any Connect, Send fails and Read returns Closed
// instead of waiting.
WebSocketClient::WebSocketClient() : impl_(std::make_unique<Impl>()) { impl_->inbox.closed = true; }
WebSocketClient::~WebSocketClient() { impl_->Reset(); }

bool WebSocketClient::Connect(const std::string& text, const ClientOptions& options) {
  WsUri uri;
  if (!ParseWsUri(text, uri)) {
    error_ = "'" + text + "' is not a ws:// or wss:// URI";
    return false;
  }
  Impl& impl = *impl_;
  impl.Reset();
  impl.inbox = Inbox{};
  // One deadline covers name resolution, the TCP connect, the TLS handshake and the upgrade, so a
  // slow step leaves less time for the next.
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.connectTimeoutMs);
  if (uri.tls) {
    error_code ec;
    impl.tls.emplace(ssl::context::tls_client);
    impl.tls->set_verify_mode(ssl::verify_peer);
    if (options.caFile.empty()) impl.tls->set_default_verify_paths(ec);
    else impl.tls->load_verify_file(options.caFile, ec);
    if (ec) {
      error_ = "cannot load the trusted certificates: " + ec.message();
      return false;
    }
    impl.connection = MakeTlsConnection(*impl.io, *impl.tls, uri.host);
  } else {
    impl.connection = MakePlainConnection(*impl.io);
  }

  // Every handler that refers to these locals is dropped by Reset() before
  // this function returns without them.
  bool done = false;
  error_code result;
  std::optional<tcp::resolver> resolver(std::in_place, *impl.io);
  // Sets the error last and returns false, so that each failure below can end with a single
  // return.
  auto fail = [&](const std::string& what) {
    resolver.reset();  // before the context it belongs to
    impl.Reset();
    error_ = "cannot connect to " + text + ": " + what;
    return false;
  };
  resolver->async_resolve(uri.host, std::to_string(uri.port),
                         [&](error_code error, tcp::resolver::results_type endpoints) {
                           if (error) {
                             result = error;
                             done = true;
                             return;
                           }
                           impl.connection->AsyncConnect(endpoints, uri, options.origin, [&](error_code error) {
                             result = error;
                             done = true;
                           });
                         });
  // The lambdas above hold references to this function's locals, which is why a time-out has to go
  // through fail().
  if (!impl.RunUntil(done, deadline)) return fail("timed out");
  // `response` refers into the connection that fail() destroys, so the status and reason are
  // copied into the message string first, for example "404 Not Found".
  if (result == websocket::error::upgrade_declined) {
    const auto& response = impl.connection->response();
    return fail("the server refused the upgrade: " + std::to_string(response.result_int()) + " " +
                std::string(response.reason()));
  }
  if (result) return fail(result.message());
  impl.inbox.closed = false;
  impl.connection->ReadAhead(impl.inbox);
  return true;
}

bool WebSocketClient::Send(const std::string& text) {
  Impl& impl = *impl_;
  if (impl.inbox.closed || !impl.connection) {
    error_ = "the connection is closed";
    return false;
  }
  bool done = false;
  error_code result;
  impl.connection->AsyncSend(text, [&](error_code error) {
    result = error;
    done = true;
  });
  // While waiting for the write, this also runs the pending read, so incoming messages are queued
  // meanwhile. On a time-out the unfinished write still refers to `text` and the locals, so
  // Reset() must drop it before returning.
  if (!impl.RunUntil(done, Clock::now() + std::chrono::seconds(30))) {
    impl.Reset();
    error_ = "sending timed out";
    return false;
  }
  if (result) error_ = "sending failed: " + result.message();
  return !result;
}

ReadResult WebSocketClient::Read(std::string& text, int timeoutMs) {
  Impl& impl = *impl_;
  const auto deadline =
      timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Queued messages come first: with two messages queued and the connection already closed, two
  // calls return Message and only the third returns Closed.
  while (impl.inbox.messages.empty() && !impl.inbox.closed) {
    if (impl.io->stopped()) impl.io->restart();
    if (impl.io->run_one_until(deadline) == 0 && Clock::now() >= deadline) break;
  }
  if (impl.inbox.messages.empty()) return impl.inbox.closed ? ReadResult::Closed : ReadResult::Timeout;
  text = std::move(impl.inbox.messages.front());
  impl.inbox.messages.pop_front();
  return ReadResult::Message;
}

int WebSocketClient::closeCode() const { return impl_->inbox.closeCode; }

void WebSocketClient::Close() {
  Impl& impl = *impl_;
  if (!impl.inbox.closed && impl.connection) {
    bool done = false;
    impl.connection->AsyncClose([&](error_code) { done = true; });
    // Up to two seconds go to the close operation, then up to two more to the pending read
    // noticing the end, which sets `inbox.closed` and the close code. Reset() follows whatever the
    // outcome.
    impl.RunUntil(done, Clock::now() + std::chrono::seconds(2));
    impl.RunUntil(impl.inbox.closed, Clock::now() + std::chrono::seconds(2));
  }
  impl.Reset();
}

}  // namespace ws_client
