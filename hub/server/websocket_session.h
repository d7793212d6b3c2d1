#pragma once
// One WebSocket connection of the hub, over a plain or a TLS stream: reads
// whole text messages (at most kMaxMessageBytes; Beast closes an oversized
// one with 1009) for its handler, and writes what the handler sends, one
// message at a time from a queue. A client that lets more than
// kMaxQueuedBytes pile up is dropped without a close handshake, and so is
// one that has not taken its output and the close frame within 10 s of a
// close, so it never holds up the server's thread or anyone else. Server
// thread only.
#include <memory>
#include <optional>
#include <string>

#include "xfs_host/output_queue.h"
#include "server/session_set.h"
#include "server/websocket_handler.h"

namespace atmhub {

template <class Stream>
class WebSocketSession : public WebSocketPeer,
                         public StoppableSession,
                         public std::enable_shared_from_this<WebSocketSession<Stream>> {
 public:
  // `slot` is held while the connection is open (see ConnectionInfo).
  WebSocketSession(Stream&& stream, std::shared_ptr<WebSocketHandler> handler, std::shared_ptr<void> slot);

  // Answers the upgrade `request` and starts reading.
  void Accept(Request request);

  void SendText(std::string text) override;
  void Close(websocket::close_code code) override;
  void Stop() override { Close(websocket::close_code::going_away); }

 private:
  void OnAccept(error_code error);
  void Read();
  void OnRead(error_code error);
  void WriteNext();
  void OnWrite(error_code error, std::size_t bytes);
  // Ends the connection at once, telling why on standard error.
  void Drop(const char* why);
  // The connection is gone: stops the close timer, forgets what is queued
  // and tells the handler, once.
  void ReportClosed();

  websocket::stream<Stream> ws_;
  std::shared_ptr<WebSocketHandler> handler_;
  std::shared_ptr<void> slot_;
  asio::steady_timer closeTimer_;
  beast::flat_buffer in_;
  xfs_host::OutputQueue out_{kMaxQueuedBytes};
  bool open_ = false;
  bool writing_ = false;
  bool closing_ = false;  // a close is sent or pending: queue nothing more
  bool finished_ = false;
  std::optional<websocket::close_code> pendingClose_;
};

}  // namespace atmhub
