#pragma once
// One WebSocket client joined to one service: a local connection to the
// service's endpoint per WebSocket, each text message sent on as one command
// line and each line of the service sent back as one text message. Closing
// either side closes the other, so the service cancels the client's
// commands as it does for a local client. The local connect happens before
// the upgrade is answered and never blocks: a service that does not take it
// within ServiceAnswerTimeout() refuses the upgrade with 503. Server thread
// only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "xfs_host/output_queue.h"
#include "server/line_reader.h"
#include "server/websocket_handler.h"

namespace atmhub {

class ServiceBridge : public WebSocketHandler, public std::enable_shared_from_this<ServiceBridge> {
 public:
  // `endpoint` is the service's local socket; `share` is held until the
  // bridge closes (see ServiceShares).
  ServiceBridge(asio::io_context& io, std::filesystem::path endpoint, std::shared_ptr<void> share);

  void Prepare(std::function<void(http::status)> ready) override;
  void OnOpen(std::weak_ptr<WebSocketPeer> peer) override;
  void OnText(std::string text) override;
  void OnClose() override;

 private:
  // Reads the service's lines, each sent to the client as one text message.
  void ReadLine();
  void WriteNext();
  // Closes the client's WebSocket with `code` and the service connection.
  void Close(websocket::close_code code);

  asio::io_context& io_;
  std::filesystem::path endpoint_;
  std::shared_ptr<void> share_;
  asio::local::stream_protocol::socket socket_;
  std::weak_ptr<WebSocketPeer> peer_;
  LineReader in_;
  xfs_host::OutputQueue out_{kMaxQueuedBytes};  // lines to the service, without their line end
  bool writing_ = false;
};

}  // namespace atmhub
