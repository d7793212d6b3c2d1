/*
 * Holds one connection to the simulator's socket, sends it one command and calls the listener for
 * each line that comes back. Connect gives up the held run only once the new socket is ready.
 * ReadLines starts itself again after each read, and a failed write or read goes to Lost, which
 * drops the run and reports the change.
 */
#include "panel/terminal_watch.h"

#include <sys/socket.h>

#include "os/device_root.h"
#include "os/local_socket.h"
#include "server/line_reader.h"
#include "server/local_connect.h"

namespace atmhub::panel {
namespace {

constexpr std::size_t kMaxLineBytes = 4096;

}  // namespace

struct TerminalWatch::Run {
  explicit Run(asio::io_context& io) : socket(io), in(kMaxLineBytes) {}
  asio::local::stream_protocol::socket socket;
  LineReader in;
  const std::string command = "watch\n";
};

TerminalWatch::TerminalWatch(asio::io_context& io, std::function<void()> changed)
    : io_(io), changed_(std::move(changed)) {}

TerminalWatch::~TerminalWatch() { Stop(); }

void TerminalWatch::Connect() {
  const int fd = os::ConnectLocalSocket(os::RootPath("devices/terminal.sock"), SOCK_STREAM, true);
  if (fd < 0) return;
  auto run = std::make_shared<Run>(io_);
  if (!AdoptLocalSocket(run->socket, fd)) return;
  Stop();
  run_ = run;
  // Capturing run keeps the socket object and the command's bytes alive until the write completes,
  // even after Stop.
  asio::async_write(run->socket, asio::buffer(run->command), [this, run](error_code error, std::size_t) {
    if (error) Lost(run);  // nothing when stopped, maybe restarted since
  });
  ReadLines(run);
  changed_();
}

void TerminalWatch::Stop() {
  if (!run_) return;
  error_code ignored;
  run_->socket.close(ignored);
  run_.reset();
}

void TerminalWatch::ReadLines(const std::shared_ptr<Run>& run) {
  run->in.ReadSome(
      run->socket,
      [this, run](std::string_view) {
        if (run == run_) changed_();  // unless stopped by the listener
      },
      [this, run](error_code error) {
        if (run != run_) return;  // stopped, maybe started again since
        if (error) return Lost(run);
        ReadLines(run);
      });
}

void TerminalWatch::Lost(const std::shared_ptr<Run>& run) {
  if (run != run_) return;
  // Stops first, so that a Connect made from changed_ keeps its new run.
  Stop();
  changed_();
}

}  // namespace atmhub::panel
