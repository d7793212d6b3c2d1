#include "ws_client.h"

#include <chrono>
#include <optional>

#include "beast_names.h"

namespace ws_client {

using namespace beast_names;
using Clock = std::chrono::steady_clock;

struct WebSocketClient::Impl {
  asio::io_context io;
  ssl::context tls{ssl::context::tls_client};
  std::optional<websocket::stream<beast::tcp_stream>> plain;
  std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> secure;
  beast::flat_buffer buffer;
  std::deque<std::string> messages;
  bool closed = false;
  int closeCode = 0;

  // Calls `f` with whichever stream is in use.
  template <class F>
  void With(F&& f) {
    if (secure) f(*secure);
    else if (plain) f(*plain);
  }

  // Runs handlers until `done` or the deadline; false on the deadline.
  bool RunUntil(const bool& done, Clock::time_point deadline) {
    while (!done) {
      if (io.stopped()) io.restart();
      if (io.run_one_until(deadline) == 0 && Clock::now() >= deadline) return done;
    }
    return true;
  }

  void CloseSocket() {
    With([](auto& ws) { beast::get_lowest_layer(ws).close(); });
  }

  void ReadAhead() {
    With([this](auto& stream) {
      auto* ws = &stream;
      ws->async_read(buffer, [this, ws](error_code error, std::size_t) {
        if (error) {
          closed = true;
          closeCode = ws->reason().code;
          return;
        }
        messages.push_back(beast::buffers_to_string(buffer.data()));
        buffer.consume(buffer.size());
        ReadAhead();
      });
    });
  }
};

WebSocketClient::WebSocketClient() : impl_(std::make_unique<Impl>()) {}
WebSocketClient::~WebSocketClient() { impl_->CloseSocket(); }

bool WebSocketClient::Connect(const std::string& text, const ClientOptions& options) {
  WsUri uri;
  if (!ParseWsUri(text, uri)) {
    error_ = "'" + text + "' is not a ws:// or wss:// URI";
    return false;
  }
  Impl& impl = *impl_;
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.connectTimeoutMs);
  error_code ec;
  if (uri.tls) {
    impl.tls.set_verify_mode(ssl::verify_peer);
    if (options.caFile.empty()) impl.tls.set_default_verify_paths(ec);
    else impl.tls.load_verify_file(options.caFile, ec);
    if (ec) {
      error_ = "cannot load the trusted certificates: " + ec.message();
      return false;
    }
    impl.secure.emplace(impl.io, impl.tls);
    impl.secure->next_layer().set_verify_callback(ssl::host_name_verification(uri.host));
    asio::ip::make_address(uri.host, ec);
    if (ec) {  // a name, not an address: tell the server which one (SNI)
      SSL_set_tlsext_host_name(impl.secure->next_layer().native_handle(), uri.host.c_str());
    }
  } else {
    impl.plain.emplace(impl.io);
  }

  bool done = false;
  error_code result;
  tcp::resolver resolver(impl.io);
  const std::string hostHeader = (uri.host.find(':') != std::string::npos ? "[" + uri.host + "]" : uri.host) + ":" +
                                 std::to_string(uri.port);
  websocket::response_type response;
  auto fail = [&](const std::string& what) {
    impl.CloseSocket();
    error_ = "cannot connect to " + text + ": " + what;
    return false;
  };
  resolver.async_resolve(uri.host, std::to_string(uri.port), [&](error_code error, tcp::resolver::results_type endpoints) {
    if (error) {
      result = error;
      done = true;
      return;
    }
    impl.With([&](auto& stream) {
      auto* ws = &stream;
      beast::get_lowest_layer(*ws).async_connect(endpoints, [&, ws](error_code error, const tcp::endpoint&) {
        if (error) {
          result = error;
          done = true;
          return;
        }
        auto upgrade = [&, ws]() {
          if (!options.origin.empty()) {
            ws->set_option(websocket::stream_base::decorator(
                [origin = options.origin](websocket::request_type& request) { request.set(http::field::origin, origin); }));
          }
          ws->read_message_max(0);
          ws->async_handshake(response, hostHeader, uri.target, [&](error_code error) {
            result = error;
            done = true;
          });
        };
        if constexpr (std::is_same_v<std::decay_t<decltype(*ws)>,
                                     websocket::stream<beast::ssl_stream<beast::tcp_stream>>>) {
          ws->next_layer().async_handshake(ssl::stream_base::client, [&, upgrade](error_code error) {
            if (error) {
              result = error;
              done = true;
              return;
            }
            upgrade();
          });
        } else {
          upgrade();
        }
      });
    });
  });
  if (!impl.RunUntil(done, deadline)) return fail("timed out");
  if (result == websocket::error::upgrade_declined) {
    return fail("the server refused the upgrade: " + std::to_string(response.result_int()) + " " +
                std::string(response.reason()));
  }
  if (result) return fail(result.message());
  impl.ReadAhead();
  return true;
}

bool WebSocketClient::Send(const std::string& text) {
  Impl& impl = *impl_;
  if (impl.closed) {
    error_ = "the connection is closed";
    return false;
  }
  bool done = false;
  error_code result;
  impl.With([&](auto& ws) {
    ws.text(true);
    ws.async_write(asio::buffer(text), [&](error_code error, std::size_t) {
      result = error;
      done = true;
    });
  });
  if (!impl.RunUntil(done, Clock::now() + std::chrono::seconds(30))) {
    impl.CloseSocket();
    impl.RunUntil(done, Clock::now() + std::chrono::seconds(1));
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
  while (impl.messages.empty() && !impl.closed) {
    if (impl.io.stopped()) impl.io.restart();
    if (impl.io.run_one_until(deadline) == 0 && Clock::now() >= deadline) break;
  }
  if (impl.messages.empty()) return impl.closed ? ReadResult::Closed : ReadResult::Timeout;
  text = std::move(impl.messages.front());
  impl.messages.pop_front();
  return ReadResult::Message;
}

int WebSocketClient::closeCode() const { return impl_->closeCode; }

void WebSocketClient::Close() {
  Impl& impl = *impl_;
  if (!impl.closed) {
    bool done = false;
    impl.With([&](auto& ws) { ws.async_close(websocket::close_code::normal, [&](error_code) { done = true; }); });
    impl.RunUntil(done, Clock::now() + std::chrono::seconds(2));
    impl.RunUntil(impl.closed, Clock::now() + std::chrono::seconds(2));
  }
  impl.CloseSocket();
  impl.closed = true;
}

}  // namespace ws_client
