/*
 * Connects to a service's local socket without blocking the server's thread. TryConnectLocal makes
 * one attempt and sorts its outcome; ConnectLocalAsync repeats it on a timer while the service is
 * not answering, until the deadline. The descriptor passed on is the receiver's to close, and is
 * -1 unless connected.
 */
#include "server/local_connect.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "os/clock.h"
#include "os/local_socket.h"

namespace atmhub {
namespace {

constexpr auto kRetryInterval = std::chrono::milliseconds(20);
constexpr DWORD kAnswerTimeoutMs = 3000;

// Kept alive between tries only by the shared_ptr in the timer's handler.
struct Attempt {
  Attempt(asio::io_context& io, std::filesystem::path path, std::chrono::steady_clock::time_point deadline,
          std::function<void(LocalConnectResult, int)> done)
      : timer(io), path(std::move(path)), deadline(deadline), done(std::move(done)) {}

  asio::steady_timer timer;
  std::filesystem::path path;
  std::chrono::steady_clock::time_point deadline;
  std::function<void(LocalConnectResult, int)> done;
};

void Try(const std::shared_ptr<Attempt>& attempt) {
  LocalConnectResult result;
  const int fd = TryConnectLocal(attempt->path, result);
  // The deadline is tested after the try, so even a zero timeout gets one attempt. The first try
  // runs inside ConnectLocalAsync, so `done` may run before that returns.
  if (result != LocalConnectResult::NotAnswering || std::chrono::steady_clock::now() >= attempt->deadline) {
    return attempt->done(result, fd);
  }
  attempt->timer.expires_after(kRetryInterval);
  attempt->timer.async_wait([attempt](error_code) { Try(attempt); });
}

}  // namespace

std::chrono::milliseconds ServiceAnswerTimeout() { return std::chrono::milliseconds(os::ScaledMs(kAnswerTimeoutMs)); }

int TryConnectLocal(const std::filesystem::path& path, LocalConnectResult& result) {
  const int fd = os::ConnectLocalSocket(path, SOCK_STREAM, true);
  if (fd >= 0) {
    result = LocalConnectResult::Connected;
    return fd;
  }
  // A local stream connect never is in progress: it either takes a place in
  // the listen queue at once or finds the queue full. The hub out of
  // descriptors or memory says nothing of the service: it may still run.
  switch (errno) {
    case EAGAIN:
    case EINPROGRESS:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      result = LocalConnectResult::NotAnswering;
      break;
    // Other errors, such as a missing socket file or no listener, end the retries at once.
    default:
      result = LocalConnectResult::NotRunning;
  }
  return -1;
}

// Takes over `fd` in either case: the socket owns it on success, and it is closed here on failure,
// so the caller must not close it again.
bool AdoptLocalSocket(asio::local::stream_protocol::socket& socket, int fd) {
  error_code error;
  socket.assign(asio::local::stream_protocol(), fd, error);
  if (!error) return true;
  ::close(fd);
  return false;
}

void ConnectLocalAsync(asio::io_context& io, const std::filesystem::path& path, std::chrono::milliseconds timeout,
                       std::function<void(LocalConnectResult, int)> done) {
  Try(std::make_shared<Attempt>(io, path, std::chrono::steady_clock::now() + timeout, std::move(done)));
}

}  // namespace atmhub
