#pragma once
// A page's end of one WebSocket, as a route's handler sees it: records what
// the hub sends, and plays the page's part (a message, leaving, reading so
// little that it is dropped).
//
// Like the server's session, the peer owns its handler and calls OnClose
// exactly once. A page that is told to be slow is dropped the way the
// session drops a client that left too much unread: inside SendText, which
// then calls the handler's OnClose before it returns.
//
// One thread only (the stepped server thread of the test).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/websocket_handler.h"

namespace hub_fakes {

class RecordingPeer : public atmhub::WebSocketPeer, public std::enable_shared_from_this<RecordingPeer> {
 public:
  // A page connected through `handler`: the upgrade is prepared and, when
  // the handler lets it go on, opened. Check open() for a refusal.
  static std::shared_ptr<RecordingPeer> Open(std::shared_ptr<atmhub::WebSocketHandler> handler);

  void SendText(std::string text) override;
  void Close(atmhub::websocket::close_code code) override;

  // The page sends one message.
  void Receive(std::string text);
  // The page goes away (its tab closed).
  void Leave();
  // The page stops reading: the next message sent to it finds its queue
  // full, and it is dropped inside that send.
  void StopReading() { reading_ = false; }

  bool open() const { return open_; }
  // The connection ended (the handler has heard OnClose).
  bool ended() const { return ended_; }
  // The code the hub closed with, when it did.
  const std::optional<atmhub::websocket::close_code>& closeCode() const { return closeCode_; }
  // Every text sent to the page and taken, in order.
  const std::vector<std::string>& received() const { return received_; }
  // The texts taken since the last call, and forgets them.
  std::vector<std::string> TakeReceived();

 private:
  explicit RecordingPeer(std::shared_ptr<atmhub::WebSocketHandler> handler) : handler_(std::move(handler)) {}
  void End();

  std::shared_ptr<atmhub::WebSocketHandler> handler_;
  bool open_ = false;
  bool ended_ = false;
  bool reading_ = true;
  std::optional<atmhub::websocket::close_code> closeCode_;
  std::vector<std::string> received_;
};

}  // namespace hub_fakes
