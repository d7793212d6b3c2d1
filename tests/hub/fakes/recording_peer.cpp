/*
 * Connects a handler to a page played by the test: Open runs the handler's upgrade check, Receive
 * passes text to it, SendText stores what comes back, and each way of ending goes through End.
 */
#include "fakes/recording_peer.h"

namespace hub_fakes {

std::shared_ptr<RecordingPeer> RecordingPeer::Open(std::shared_ptr<atmhub::WebSocketHandler> handler) {
  std::shared_ptr<RecordingPeer> peer(new RecordingPeer(std::move(handler)));
  peer->handler_->Prepare([peer](atmhub::http::status status) {
    if (status != atmhub::http::status::switching_protocols) return peer->End();
    peer->open_ = true;
    peer->handler_->OnOpen(peer);
  });
  return peer;
}

void RecordingPeer::SendText(std::string text) {
  if (ended_) return;
  if (!reading_) return End();
  received_.push_back(std::move(text));
}

void RecordingPeer::Close(atmhub::websocket::close_code code) {
  if (ended_) return;
  closeCode_ = code;
  End();
}

void RecordingPeer::Receive(std::string text) {
  if (open_ && !ended_) handler_->OnText(std::move(text));
}

void RecordingPeer::Leave() { End(); }

std::vector<std::string> RecordingPeer::TakeReceived() {
  std::vector<std::string> taken;
  taken.swap(received_);
  return taken;
}

void RecordingPeer::End() {
  if (ended_) return;
  // Set before OnClose, so a handler that calls Close or SendText from there returns at once
  // instead of ending twice.
  ended_ = true;
  open_ = false;
  handler_->OnClose();
}

}  // namespace hub_fakes
