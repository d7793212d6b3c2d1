/*
 * Keeps one connection to the terminal simulator and turns each line it sends into a call of
 * `changed_`. Connect sends "watch" and starts ReadLine, which arms itself again after each line.
 * A failed read leads to Lost, which closes the socket, clears the buffer and reports the change,
 * after which Connect can be called again.
 */
#include "terminal_watch.h"

#include <sys/socket.h>
#include <unistd.h>

#include "os/device_root.h"
#include "os/local_socket.h"

namespace atmhub::panel {
namespace {

constexpr std::size_t kMaxLineBytes = 4096;

}  // namespace

TerminalWatch::TerminalWatch(asio::io_context& io, std::function<void()> changed)
    : socket_(io), changed_(std::move(changed)) {}

void TerminalWatch::Connect() {
  if (connected_) return;
  const int fd = os::ConnectLocalSocket(os::RootPath("devices/terminal.sock"), SOCK_STREAM, true);
  if (fd < 0) return;
  error_code error;
  socket_.assign(asio::local::stream_protocol(), fd, error);
  if (error) {
    // The socket owns `fd` only once assign succeeds; until then closing it falls to this
    // function.
    close(fd);
    return;
  }
  connected_ = true;
  // The command is a few bytes on a fresh local socket: it fits its buffer.
  asio::write(socket_, asio::buffer(std::string("watch\n")), error);
  if (error) return Lost();
  ReadLine();
  changed_();
}

void TerminalWatch::Stop() {
  error_code ignored;
  socket_.close(ignored);
  connected_ = false;
}

void TerminalWatch::ReadLine() {
  asio::async_read_until(socket_, asio::dynamic_buffer(in_, kMaxLineBytes), '\n',
                         [this](error_code error, std::size_t length) {
                           if (error) {
                             // A read aborted by Stop is no loss: calling Lost for it could close
                             // a connection made since.
                             if (error != asio::error::operation_aborted) Lost();
                             return;
                           }
                           in_.erase(0, length);
                           changed_();
                           ReadLine();
                         });
}

void TerminalWatch::Lost() {
  Stop();
  in_.clear();
  changed_();
}

}  // namespace atmhub::panel
