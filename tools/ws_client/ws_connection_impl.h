/*
 * Chains the asynchronous steps of a connection: TCP connect, then the TLS handshake where the
 * stream has one, then the WebSocket upgrade, with the first error ending the chain through
 * `done`. After that a read re-arms itself and fills the caller's inbox. The handlers capture
 * `this`, so the object has to exist for as long as they can still run.
 */
#pragma once
// StreamConnection, the Connection over one Beast WebSocket stream type;
// included by the one source file per stream type that makes it.
#include <type_traits>

#include "ws_client/ws_connection.h"

namespace ws_client {

using namespace beast_names;

template <class WsStream>
class StreamConnection final : public Connection {
 public:
  template <class... Args>
  explicit StreamConnection(Args&&... args) : ws_(std::forward<Args>(args)...) {}

  // Lets the maker of a TLS connection set up the TLS layer before AsyncConnect starts.
  WsStream& stream() { return ws_; }

  void AsyncConnect(const tcp::resolver::results_type& endpoints, WsUri uri, std::string origin,
                    Done done) override {
    // Kept in members because Upgrade() needs them long after this call has returned.
    uri_ = std::move(uri);
    origin_ = std::move(origin);
    beast::get_lowest_layer(ws_).async_connect(endpoints, [this, done](error_code error, const tcp::endpoint&) {
      if (error) return done(error);
      // Resolved at compile time, since a plain TCP stream has no handshake to call.
      if constexpr (kTls) {
        ws_.next_layer().async_handshake(ssl::stream_base::client, [this, done](error_code error) {
          if (error) return done(error);
          Upgrade(done);
        });
      } else {
        Upgrade(done);
      }
    });
  }

  const websocket::response_type& response() const override { return response_; }

  void ReadAhead(Inbox& inbox) override {
    ws_.async_read(buffer_, [this, &inbox](error_code error, std::size_t) {
      if (error) {
        inbox.closed = true;
        // Stays 0 when the connection ended without a close frame from the server.
        inbox.closeCode = ws_.reason().code;
        return;
      }
      inbox.messages.push_back(beast::buffers_to_string(buffer_.data()));
      // Reads append to the buffer, so without this the next message would start with the text of
      // this one.
      buffer_.consume(buffer_.size());
      // The next read starts only after the previous one finished, as Beast allows one pending
      // read per stream.
      ReadAhead(inbox);
    });
  }

  void AsyncSend(const std::string& text, Done done) override {
    ws_.text(true);
    // The buffer only points at the text and copies nothing.
    ws_.async_write(asio::buffer(text), [done](error_code error, std::size_t) { done(error); });
  }

  void AsyncClose(Done done) override { ws_.async_close(websocket::close_code::normal, done); }

  void CloseSocket() override { beast::get_lowest_layer(ws_).close(); }

 private:
  static constexpr bool kTls = std::is_same_v<WsStream, websocket::stream<beast::ssl_stream<beast::tcp_stream>>>;

  void Upgrade(const Done& done) {
    if (!origin_.empty()) {
      ws_.set_option(websocket::stream_base::decorator(
          [origin = origin_](websocket::request_type& request) { request.set(http::field::origin, origin); }));
    }
    // Zero turns off Beast's limit on the size of an incoming message.
    ws_.read_message_max(0);
    // The Host header names the port too, and an IPv6 address in brackets.
    const std::string host = (uri_.host.find(':') != std::string::npos ? "[" + uri_.host + "]" : uri_.host) + ":" +
                             std::to_string(uri_.port);
    // Beast fills `response_` until the handshake completes, so it is a member and not a local.
    // Host "::1" with port 8080 is sent as "[::1]:8080".
    ws_.async_handshake(response_, host, uri_.target, done);
  }

  WsStream ws_;
  beast::flat_buffer buffer_;
  WsUri uri_;
  std::string origin_;
  websocket::response_type response_;
};

}  // namespace ws_client
