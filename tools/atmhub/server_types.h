#pragma once
// The library names and stream types the hub's web code shares.
// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace atmhub {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// The largest WebSocket message a client may send; a longer one closes the
// connection with code 1009.
inline constexpr std::size_t kMaxMessageBytes = 2u * 1024 * 1024;
// Output a client may leave unread before it is dropped.
inline constexpr std::size_t kMaxQueuedBytes = 4u * 1024 * 1024;

// What a route knows of the connection a request came on.
struct ConnectionInfo {
  tcp::endpoint local;
  tcp::endpoint remote;
  bool tls = false;
};

}  // namespace atmhub
