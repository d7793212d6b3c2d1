/*
 * Sends newline-ended lines over a service's socket and hands received lines back one at a time.
 * ReadLine feeds the bytes that arrive to the splitter, whose lines queue in lines_; later calls
 * empty that queue before they read the socket again.
 */
#include "client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "endpoint.h"

namespace xfs_host {

Client::~Client() { Close(); }

bool Client::Connect(const std::filesystem::path& path) {
  Close();
  // A new connection starts a new stream: nothing read on an earlier one,
  // not even a line it left half sent, carries over.
  lines_.clear();
  splitter_ = LineSplitter{kNoLineLimit};
  fd_ = ConnectTo(path, error_);
  // A failed connect also counts as closed, so closed() is true after it.
  closed_ = fd_ < 0;
  return fd_ >= 0;
}

bool Client::Send(const std::string& line) {
  if (fd_ < 0) return false;
  const std::string data = line + "\n";
  std::size_t sent = 0;
  while (sent < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error return instead of a SIGPIPE.
    const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "connection lost";
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool Client::ReadLine(std::string& line, int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  // Queued lines are given out first, even after the connection has closed.
  while (lines_.empty()) {
    if (fd_ < 0 || closed_) return false;
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      if (spent >= timeoutMs) return false;
      // Only the time left is waited: with 500 ms allowed and 200 spent, the next poll gets 300.
      wait = static_cast<int>(timeoutMs - spent);
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed_ = true;
      break;
    }
    splitter_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                   [this](std::string_view l) { lines_.emplace_back(l); });
  }
  if (lines_.empty()) return false;
  line = std::move(lines_.front());
  lines_.pop_front();
  return true;
}

void Client::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace xfs_host
