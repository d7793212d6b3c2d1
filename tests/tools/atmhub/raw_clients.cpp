#include "raw_clients.h"

#include "beast_names.h"

namespace hub_testing {

using namespace beast_names;

// Returns 0 when connecting, writing or reading fails, which no real status equals. The caller's
// headers are set last and so replace the Host given here.
int HttpStatus(std::uint16_t port, const std::string& target, const std::map<std::string, std::string>& headers) {
  asio::io_context io;
  tcp::socket socket(io);
  error_code error;
  socket.connect({asio::ip::make_address("127.0.0.1"), port}, error);
  if (error) return 0;
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : headers) request.set(name, value);
  http::write(socket, request, error);
  if (error) return 0;
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response, error);
  return error ? 0 : response.result_int();
}

std::map<std::string, std::string> UpgradeHeaders(const std::string& origin) {
  std::map<std::string, std::string> headers = {{"Connection", "Upgrade"},
                                                {"Upgrade", "websocket"},
                                                {"Sec-WebSocket-Version", "13"},
                                                {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  // Without an origin the header is left out, not sent empty.
  if (!origin.empty()) headers["Origin"] = origin;
  return headers;
}

bool DroppedWhileSendingWithoutReading(std::uint16_t port, const std::string& target, const std::string& message,
                                       int seconds) {
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  error_code error;
  // The socket is opened by hand because the small receive buffer must be set before connecting,
  // when TCP settles its window. Unread replies then soon hold up the server's sends.
  ws.next_layer().open(tcp::v4(), error);
  ws.next_layer().set_option(asio::socket_base::receive_buffer_size(4096), error);
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port}, error);
  if (error) return false;
  ws.handshake("127.0.0.1:" + std::to_string(port), target, error);
  if (error) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Nothing is read, so a failing write is the sign that the server dropped the connection.
    ws.write(asio::buffer(message), error);
    if (error) return true;
  }
  return false;
}

std::uint16_t FreePort() {
  asio::io_context io;
  // Port 0 lets the system choose; the acceptor closes on return.
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

}  // namespace hub_testing
