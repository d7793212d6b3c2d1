#pragma once
// One WebSocket connection of WebSocketClient, over a plain or a TLS stream.
// Single-threaded: every call is made, and every completion runs, on the
// client's thread inside its io_context's run calls; the calls only start the
// work. The plain and the TLS connection are made in separate sources
// (ws_connection_plain.cpp, ws_connection_tls.cpp): each stream type is a
// large instantiation of Beast, and apart they compile side by side.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "beast/beast_names.h"
#include "ws_client/ws_uri.h"

namespace ws_client {

// What the read-ahead has delivered, owned by the client.
struct Inbox {
  std::deque<std::string> messages;
  bool closed = false;
  int closeCode = 0;  // the server's close code, 0 when none
};

class Connection {
 public:
  using Done = std::function<void(beast_names::error_code)>;

  virtual ~Connection() = default;
  // Connects to the first reachable endpoint, does the TLS handshake (TLS
  // only) and the WebSocket upgrade for `uri`, sending `origin` as the Origin
  // header unless it is empty. `done` runs once, with the first error or
  // none; response() then holds the server's answer to the upgrade.
  virtual void AsyncConnect(const beast_names::tcp::resolver::results_type& endpoints, WsUri uri, std::string origin,
                            Done done) = 0;
  virtual const beast_names::websocket::response_type& response() const = 0;
  // Keeps a read pending, appending each text message to `inbox`, until the
  // connection ends. `inbox` must outlive the connection.
  virtual void ReadAhead(Inbox& inbox) = 0;
  // Sends `text` (kept alive by the caller until `done`) as one text message.
  virtual void AsyncSend(const std::string& text, Done done) = 0;
  // Starts the close handshake with code 1000.
  virtual void AsyncClose(Done done) = 0;
  // Closes the socket at once; pending operations end with an error.
  virtual void CloseSocket() = 0;
};

std::unique_ptr<Connection> MakePlainConnection(beast_names::asio::io_context& io);
// `tls` is configured by the caller and outlives the connection; the server's
// certificate must name `host`, which is also sent for name-based hosting.
std::unique_ptr<Connection> MakeTlsConnection(beast_names::asio::io_context& io, beast_names::ssl::context& tls,
                                              const std::string& host);

}  // namespace ws_client
