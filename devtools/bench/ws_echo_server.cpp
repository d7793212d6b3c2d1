#include "ws_echo_server.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "beast/beast_names.h"
#include "echo_server.h"

namespace bench {
namespace {

using namespace beast_names;

// One connection, synchronously on its own thread: every message read is
// answered with the two messages, each sent as one text frame.
void Serve(tcp::socket socket, const std::string& first, const std::string& second) {
  error_code error;
  websocket::stream<tcp::socket> ws(std::move(socket));
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws.accept(error);
  if (error) return;
  ws.text(true);
  beast::flat_buffer in;
  for (;;) {
    ws.read(in, error);
    if (error) return;
    in.consume(in.size());
    ws.write(asio::buffer(first), error);
    if (!error) ws.write(asio::buffer(second), error);
    if (error) return;
  }
}

}  // namespace

int RunWebSocketEchoServer(const std::string& portFile, const std::string& answerFile) {
  std::string first, second;
  if (!ReadEchoAnswers("ws-echo-server", answerFile, first, second)) return 1;
  asio::io_context io;
  error_code error;
  tcp::acceptor acceptor(io);
  const tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
  acceptor.open(loopback.protocol(), error);
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(loopback, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    std::cerr << "ws-echo-server: cannot listen on 127.0.0.1: " << error.message() << "\n";
    return 1;
  }
  // Written whole under another name first, so a reader never sees half a port.
  const std::string partial = portFile + ".partial";
  std::ofstream(partial) << acceptor.local_endpoint().port() << "\n";
  std::filesystem::rename(partial, portFile);
  for (;;) {
    tcp::socket socket(io);
    acceptor.accept(socket, error);
    if (error) continue;
    // As atmhub does: the two answers go out at once, not held back by
    // Nagle's algorithm until the client acknowledges the first.
    socket.set_option(tcp::no_delay(true), error);
    std::thread(Serve, std::move(socket), first, second).detach();
  }
}

}  // namespace bench
