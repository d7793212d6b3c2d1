#pragma once
// One WebSocket client joined to one service: a local connection to the
// service's endpoint per WebSocket, each text message sent on as one command
// line and each line of the service sent back as one text message. Closing
// either side closes the other, so the service cancels the client's
// commands as it does for a local client. Server thread only.
#include <deque>
#include <memory>
#include <string>

#include "websocket_handler.h"

namespace atmhub {

class ServiceBridge : public WebSocketHandler, public std::enable_shared_from_this<ServiceBridge> {
 public:
  // Takes over `serviceFd`, a connected local endpoint socket.
  ServiceBridge(asio::io_context& io, int serviceFd);

  void OnOpen(std::weak_ptr<WebSocketPeer> peer) override;
  void OnText(std::string text) override;
  void OnClose() override;

 private:
  void ReadLine();
  // Sends each whole line read so far to the client as one text message.
  void SendLines();
  void WriteNext();
  void End(websocket::close_code code);

  asio::local::stream_protocol::socket socket_;
  std::weak_ptr<WebSocketPeer> peer_;
  std::string in_;
  std::deque<std::string> out_;  // lines to the service, without their line end
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;
};

}  // namespace atmhub
