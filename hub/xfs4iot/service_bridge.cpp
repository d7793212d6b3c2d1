#include "xfs4iot/service_bridge.h"

#include <array>

#include "server/local_connect.h"

namespace atmhub {
namespace {

// The longest line a service may send; its largest completions are far
// smaller.
constexpr std::size_t kMaxServiceLineBytes = 16u * 1024 * 1024;

}  // namespace

ServiceBridge::ServiceBridge(asio::io_context& io, std::filesystem::path endpoint, std::shared_ptr<void> share)
    : io_(io), endpoint_(std::move(endpoint)), share_(std::move(share)), socket_(io), in_(kMaxServiceLineBytes) {}

void ServiceBridge::Prepare(std::function<void(http::status)> ready) {
  ConnectLocalAsync(io_, endpoint_, ServiceAnswerTimeout(),
                    [self = shared_from_this(), ready = std::move(ready)](LocalConnectResult result, int fd) {
                      if (result == LocalConnectResult::Connected && AdoptLocalSocket(self->socket_, fd)) {
                        return ready(http::status::switching_protocols);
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
  // The line end goes with the write, so the text is never copied to make
  // room for it.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (!out_.Push(std::move(text))) {
    // The service has stopped reading; this client cannot be served.
    return Close(websocket::close_code::try_again_later);
  }
  WriteNext();
}

void ServiceBridge::OnClose() {
  error_code ignored;
  socket_.close(ignored);
  out_.Clear();
  share_.reset();
}

void ServiceBridge::ReadLine() {
  // Every whole line that arrived goes on now (a command's acknowledge and
  // completion often come in one read), each copied once, into its message.
  in_.ReadSome(
      socket_,
      [self = shared_from_this()](std::string_view line) {
        if (auto peer = self->peer_.lock()) peer->SendText(std::string(line));
      },
      [self = shared_from_this()](error_code error) {
        if (error) return self->Close(websocket::close_code::going_away);
        self->ReadLine();
      });
}

void ServiceBridge::WriteNext() {
  if (writing_ || out_.empty() || !socket_.is_open()) return;
  writing_ = true;
  static constexpr char kLineEnd = '\n';
  const std::array<asio::const_buffer, 2> line = {asio::buffer(out_.front()), asio::buffer(&kLineEnd, 1)};
  asio::async_write(socket_, line, [self = shared_from_this()](error_code error, std::size_t) {
    self->writing_ = false;
    if (error) return self->Close(websocket::close_code::going_away);
    if (self->out_.empty()) return;  // closed meanwhile
    self->out_.TakeFront();
    self->WriteNext();
  });
}

void ServiceBridge::Close(websocket::close_code code) {
  if (auto peer = peer_.lock()) peer->Close(code);
  OnClose();
}

}  // namespace atmhub
