#include "service_bridge.h"

#include <unistd.h>

#include "local_connect.h"

namespace atmhub {
namespace {

// The longest line a service may send; its largest completions are far
// smaller.
constexpr std::size_t kMaxServiceLineBytes = 16u * 1024 * 1024;

}  // namespace

ServiceBridge::ServiceBridge(asio::io_context& io, std::filesystem::path endpoint, std::shared_ptr<void> share)
    : io_(io), endpoint_(std::move(endpoint)), share_(std::move(share)), socket_(io) {}

void ServiceBridge::Prepare(std::function<void(http::status)> ready) {
  ConnectLocalAsync(io_, endpoint_, ServiceAnswerTimeout(),
                    [self = shared_from_this(), ready = std::move(ready)](LocalConnectResult result, int fd) {
                      if (result == LocalConnectResult::Connected) {
                        error_code error;
                        self->socket_.assign(asio::local::stream_protocol(), fd, error);
                        if (!error) return ready(http::status::switching_protocols);
                        ::close(fd);
                      }
                      ready(result == LocalConnectResult::NotAnswering ? http::status::service_unavailable
                                                                       : http::status::not_found);
                    });
}

void ServiceBridge::OnOpen(std::weak_ptr<WebSocketPeer> peer) {
  peer_ = std::move(peer);
  ReadLine();
}

void ServiceBridge::OnText(std::string text) {
  // The service reads one message per line. Raw line breaks can only stand
  // between the tokens of a JSON text (inside strings they are escaped), so
  // turning them into spaces keeps every message whole and unchanged in
  // meaning.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  text.push_back('\n');
  if (queuedBytes_ + text.size() > kMaxQueuedBytes && !out_.empty()) {
    // The service has stopped reading; this client cannot be served.
    return End(websocket::close_code::try_again_later);
  }
  queuedBytes_ += text.size();
  out_.push_back(std::move(text));
  WriteNext();
}

void ServiceBridge::OnClose() {
  error_code ignored;
  socket_.close(ignored);
  out_.clear();
  share_.reset();
}

void ServiceBridge::ReadLine() {
  asio::async_read_until(socket_, asio::dynamic_buffer(in_, kMaxServiceLineBytes), '\n',
                         [self = shared_from_this()](error_code error, std::size_t length) {
                           if (error) return self->End(websocket::close_code::going_away);
                           std::string line = self->in_.substr(0, length - 1);
                           self->in_.erase(0, length);
                           if (!line.empty() && line.back() == '\r') line.pop_back();
                           if (auto peer = self->peer_.lock()) peer->SendText(std::move(line));
                           self->ReadLine();
                         });
}

void ServiceBridge::WriteNext() {
  if (writing_ || out_.empty() || !socket_.is_open()) return;
  writing_ = true;
  asio::async_write(socket_, asio::buffer(out_.front()), [self = shared_from_this()](error_code error, std::size_t) {
    self->writing_ = false;
    if (error) return self->End(websocket::close_code::going_away);
    if (self->out_.empty()) return;  // closed meanwhile
    self->queuedBytes_ -= self->out_.front().size();
    self->out_.pop_front();
    self->WriteNext();
  });
}

void ServiceBridge::End(websocket::close_code code) {
  if (auto peer = peer_.lock()) peer->Close(code);
  OnClose();
}

}  // namespace atmhub
