/*
 * Runs one connection as a chain of asynchronous steps: the accept leads into a read loop, while
 * SendText and Close feed one writer, WriteNext, which sends the queued texts first and the close
 * frame last. Each pending operation holds a shared_ptr to the session, so a shared_ptr must own
 * it before Accept is called. A failed accept, read or write ends in ReportClosed, whose finished_
 * flag turns later calls into no-ops.
 */
#pragma once
// The member definitions of WebSocketSession; included by the one source
// file per stream type that instantiates it.
#include <iostream>

#include "server/websocket_session.h"

namespace atmhub {

template <class Stream>
WebSocketSession<Stream>::WebSocketSession(Stream&& stream, std::shared_ptr<WebSocketHandler> handler,
                                           std::shared_ptr<void> slot)
    : ws_(std::move(stream)), handler_(std::move(handler)), slot_(std::move(slot)), closeTimer_(ws_.get_executor()) {}

inline constexpr auto kCloseTimeout = std::chrono::seconds(10);

template <class Stream>
void WebSocketSession<Stream>::Accept(Request request) {
  // The WebSocket's own time-outs replace the HTTP exchange's: a slow
  // handshake fails after 30 s, and a connection where nothing arrives is
  // pinged and dropped after 120 s without an answer.
  beast::get_lowest_layer(ws_).expires_never();
  ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(30), std::chrono::seconds(120), true});
  ws_.read_message_max(kMaxMessageBytes);
  ws_.text(true);
  ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    AddSecurityHeaders(response);
  }));
  ws_.async_accept(request, [self = this->shared_from_this()](error_code error) { self->OnAccept(error); });
}

template <class Stream>
void WebSocketSession<Stream>::OnAccept(error_code error) {
  if (error) return ReportClosed();
  open_ = true;
  // The handler gets its peer before the first read starts, so OnText cannot run ahead of OnOpen.
  handler_->OnOpen(this->weak_from_this());
  Read();
  // Sends what was queued before the upgrade was done, when WriteNext returned early because open_
  // was false.
  WriteNext();
}

template <class Stream>
void WebSocketSession<Stream>::Read() {
  ws_.async_read(in_, [self = this->shared_from_this()](error_code error, std::size_t) { self->OnRead(error); });
}

template <class Stream>
void WebSocketSession<Stream>::OnRead(error_code error) {
  if (error) return ReportClosed();
  if (!ws_.got_text()) {
    in_.consume(in_.size());
    Close(websocket::close_code::unknown_data);
  } else {
    std::string text = beast::buffers_to_string(in_.data());
    // The text is copied out and the buffer emptied first, because the next read appends to
    // whatever is still in it.
    in_.consume(in_.size());
    if (!finished_) handler_->OnText(std::move(text));
  }
  // Reading goes on after a Close as well, since it is a read that takes in the client's answer to
  // the close frame.
  if (!finished_) Read();
}

template <class Stream>
void WebSocketSession<Stream>::SendText(std::string text) {
  if (finished_ || closing_) return;
  if (!out_.Push(std::move(text))) return Drop("it does not read");
  WriteNext();
}

template <class Stream>
void WebSocketSession<Stream>::Close(websocket::close_code code) {
  if (finished_ || closing_) return;
  closing_ = true;
  // Before the upgrade is done no close frame can be sent, so the socket is simply cut.
  if (!open_) return Drop(nullptr);
  pendingClose_ = code;
  // The 10 s cover the rest of the queue, the close frame and the client's answer together;
  // ReportClosed cancels the timer.
  closeTimer_.expires_after(kCloseTimeout);
  closeTimer_.async_wait([self = this->shared_from_this()](error_code error) {
    if (!error && !self->finished_) self->Drop("it does not take the close");
  });
  WriteNext();
}

template <class Stream>
void WebSocketSession<Stream>::WriteNext() {
  // Beast allows one write at a time, so writing_ stays set until the completion, which calls
  // WriteNext for the next message.
  if (!open_ || writing_ || finished_) return;
  if (!out_.empty()) {
    writing_ = true;
    // asio::buffer only refers to the text, so the message stays at the front of the queue until
    // OnWrite takes it off.
    ws_.async_write(asio::buffer(out_.front()), [self = this->shared_from_this()](error_code error, std::size_t bytes) {
      self->OnWrite(error, bytes);
    });
    return;
  }
  if (pendingClose_) {
    writing_ = true;
    const websocket::close_reason reason(*pendingClose_);
    pendingClose_.reset();
    // The pending read ends once the client answers the close.
    ws_.async_close(reason, [self = this->shared_from_this()](error_code) { self->writing_ = false; });
  }
}

template <class Stream>
void WebSocketSession<Stream>::OnWrite(error_code error, std::size_t) {
  writing_ = false;
  if (error) return Drop(nullptr);
  out_.TakeFront();
  WriteNext();
}

template <class Stream>
void WebSocketSession<Stream>::Drop(const char* why) {
  error_code ignored;
  if (why != nullptr) {
    std::cerr << "atmhub: dropping the client at " << beast::get_lowest_layer(ws_).socket().remote_endpoint(ignored)
              << " (" << why << "): " << out_.bytes() << " bytes of output left unread\n";
  }
  // Cutting the socket makes the pending operations complete with an error; their handlers then
  // reach ReportClosed again, which returns at once.
  beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).close();
  ReportClosed();
}

template <class Stream>
void WebSocketSession<Stream>::ReportClosed() {
  if (finished_) return;
  // Set before OnClose runs, so a handler that calls Close or SendText from there gets an
  // immediate return.
  finished_ = true;
  closeTimer_.cancel();
  out_.Clear();
  handler_->OnClose();
}

}  // namespace atmhub
