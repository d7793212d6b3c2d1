// The WebSocket client against servers in the test: one that echoes each
// message, and one that takes the TCP connection but never answers the
// upgrade, so a connect times out with its handshake still pending.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "beast/beast_names.h"
#include "ws_client/ws_client.h"

namespace {

using namespace beast_names;
using ws_client::ReadResult;
using ws_client::WebSocketClient;

// Listens on a loopback port; with `echo`, serves one WebSocket connection
// at a time and sends every message back, else accepts and stays silent.
class TestServer {
 public:
  explicit TestServer(bool echo) : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this, echo] {
      for (;;) {
        tcp::socket socket(io_);
        error_code error;
        acceptor_.accept(socket, error);
        if (error || stopping_) return;
        if (echo) Echo(std::move(socket));
        else silent_.push_back(std::move(socket));
      }
    });
  }
  // A blocking accept does not notice the acceptor closing: one last
  // connection wakes it.
  ~TestServer() {
    stopping_ = true;
    asio::io_context io;
    tcp::socket wake(io);
    error_code ignored;
    wake.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  std::string uri() const { return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }

 private:
  static void Echo(tcp::socket socket) {
    websocket::stream<tcp::socket> ws(std::move(socket));
    error_code error;
    ws.accept(error);
    beast::flat_buffer buffer;
    while (!error) {
      ws.read(buffer, error);
      if (error) break;
      ws.text(true);
      ws.write(buffer.data(), error);
      buffer.consume(buffer.size());
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::vector<tcp::socket> silent_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A connect that times out leaves its handshake pending inside the client;
// nothing of it may reach the next connection of the same client.
TEST(WebSocketClient, ConnectingAgainAfterATimedOutConnectWorks) {
  TestServer silent(false);
  WebSocketClient client;
  ws_client::ClientOptions shortWait;
  shortWait.connectTimeoutMs = 200;
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(client.Connect(silent.uri(), shortWait));
    EXPECT_NE(client.error().find("timed out"), std::string::npos) << client.error();
  }
  std::string text;
  EXPECT_EQ(client.Read(text, 0), ReadResult::Closed);

  TestServer echo(true);
  ASSERT_TRUE(client.Connect(echo.uri())) << client.error();
  ASSERT_TRUE(client.Send("hello")) << client.error();
  ASSERT_EQ(client.Read(text, 5000), ReadResult::Message);
  EXPECT_EQ(text, "hello");
  client.Close();
  EXPECT_EQ(client.Read(text, 0), ReadResult::Closed);
}

}  // namespace
