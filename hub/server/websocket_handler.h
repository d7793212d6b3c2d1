#pragma once
// The two sides of one open WebSocket: the connection as the code behind a
// route sees it (WebSocketPeer), and that code (WebSocketHandler).
// Every call happens on the server's one thread; neither side blocks.
#include <functional>
#include <memory>
#include <string>

#include "server/server_types.h"

namespace atmhub {

class WebSocketPeer {
 public:
  virtual ~WebSocketPeer() = default;
  // Queues one text message. A client that has more than kMaxQueuedBytes
  // unsent is dropped at once (its handler then gets OnClose).
  virtual void SendText(std::string text) = 0;
  // Sends what is queued, then closes with `code`.
  virtual void Close(websocket::close_code code) = 0;
};

class WebSocketHandler {
 public:
  virtual ~WebSocketHandler() = default;
  // Runs before the upgrade is answered: calls `ready` once, now or later
  // on the server thread, with 101 to go on or the status to refuse the
  // upgrade with (OnClose follows a refusal).
  virtual void Prepare(std::function<void(http::status)> ready) { ready(http::status::switching_protocols); }
  // The handshake succeeded. The peer lives as long as the connection; keep
  // it by weak pointer.
  virtual void OnOpen(std::weak_ptr<WebSocketPeer> peer) = 0;
  // One whole text message from the client.
  virtual void OnText(std::string text) = 0;
  // The connection ended (or the handshake failed); called once, last.
  virtual void OnClose() = 0;
};

}  // namespace atmhub
