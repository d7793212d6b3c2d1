/*
 * Serves line-based clients on a Unix socket. One thread accepts connections and reaps finished
 * ones, and each connection has a reader thread that feeds complete lines to the sink and a writer
 * thread that empties its output queue. Send first tries to write directly and queues only what
 * the socket does not take. Closing only shuts the socket down, which makes both threads leave
 * their loops; the accept loop or Stop then joins them. Each connection guards its queue and flags
 * with its own mutex, while the transport's mutex guards the connection list.
 */
#include "unix_socket_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>

#include "endpoint.h"
#include "line_splitter.h"
#include "output_queue.h"

namespace xfs_host {

inline constexpr std::size_t kMaxQueuedOutput = 4u * 1024 * 1024;
inline constexpr std::size_t kMaxConnections = 64;

// One accepted client. The descriptor is closed only in the destructor, so its number cannot be
// reused while a thread still reads or writes it.
class SocketConnection : public Connection, public std::enable_shared_from_this<SocketConnection> {
 public:
  SocketConnection(int fd, std::uint64_t id) : fd_(fd), id_(id) {}
  ~SocketConnection() override { ::close(fd_); }

  // Each thread holds a shared pointer to the connection, which keeps it alive until its loop
  // returns. The sink is held by reference and must outlive the reader thread.
  void Begin(ConnectionSink& sink) {
    auto self = shared_from_this();
    reader_ = std::thread([self, &sink] { self->ReadLoop(sink); });
    writer_ = std::thread([self] { self->WriteLoop(); });
  }

  void Send(std::string line) override {
    std::lock_guard lock(mutex_);
    if (closed_ || draining_) return;
    // What is queued is at most the line and its line end.
    if (!out_.Fits(line.size() + 1)) {
      std::fprintf(stderr, "xfs_host: connection %llu dropped: more than %zu MiB of messages left unread\n",
                   static_cast<unsigned long long>(id_), kMaxQueuedOutput / (1024 * 1024));
      CloseLocked();
      return;
    }
    std::size_t sent = 0;
    // An empty queue is not enough: the writer takes a message out before sending it, and a direct
    // write at that moment would land in the middle of that message.
    if (out_.empty() && !sending_) {
      // Nothing waits before it: written from this thread as far as the
      // socket takes it without blocking; the writer thread sends the rest.
      sent = SendWithoutWaiting(line);
      if (closed_ || sent == line.size() + 1) return;
    }
    // For "abc", two bytes sent leave "c\n" to queue, and three sent leave only the line end.
    if (sent < line.size()) {
      line.erase(0, sent);
      line.push_back('\n');
    } else {
      line = "\n";
    }
    out_.Push(std::move(line));
    cv_.notify_all();
  }

  void Close() override {
    std::lock_guard lock(mutex_);
    CloseLocked();
  }

  std::uint64_t Id() const override { return id_; }

  // Lets the writer send what is queued, then closes; waits at most
  // `waitMs` for that before closing at once.
  void Drain(int waitMs) {
    std::unique_lock lock(mutex_);
    draining_ = true;
    cv_.notify_all();
    // Waits for sending_ as well, since the queue is already empty while the last message is still
    // on its way. Send drops new messages once draining_ is set, so the queue can only shrink.
    cv_.wait_for(lock, std::chrono::milliseconds(waitMs),
                 [this] { return (out_.empty() && !sending_) || closed_; });
    CloseLocked();
  }

  bool Finished() const { return readerDone_ && writerDone_; }

  void Join() {
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
  }

 private:
  // Can be called repeatedly; the shutdown happens once. It wakes a reader or writer blocked on
  // the socket, and the notify wakes a writer or Drain waiting on the condition.
  void CloseLocked() {
    if (!closed_) {
      closed_ = true;
      ::shutdown(fd_, SHUT_RDWR);
    }
    out_.Clear();
    cv_.notify_all();
  }

  // Sends `line` and its line end with as many non-blocking writes as the
  // socket takes; returns the bytes sent. A failed connection is closed.
  // Caller holds mutex_ and the writer thread is not sending.
  std::size_t SendWithoutWaiting(const std::string& line) {
    char newline = '\n';
    const std::size_t total = line.size() + 1;
    std::size_t sent = 0;
    while (sent < total) {
      iovec parts[2];
      int count = 0;
      // The line end goes out as a second part, which saves copying the line. Once the line itself
      // is sent, only that part remains.
      if (sent < line.size()) parts[count++] = {const_cast<char*>(line.data()) + sent, line.size() - sent};
      parts[count++] = {&newline, 1};
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<std::size_t>(count);
      const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        CloseLocked();
        break;
      }
      sent += static_cast<std::size_t>(n);
    }
    return sent;
  }

  void ReadLoop(ConnectionSink& sink) {
    auto self = shared_from_this();
    sink.OnOpened(self);
    LineSplitter splitter;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      splitter.Feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                    [&](std::string_view line) { sink.OnLine(self, line); },
                    [&] { sink.OnLineTooLong(self); });
    }
    // Closing first wakes the writer thread and makes Send drop whatever the sink still tries to
    // send from OnClosed.
    Close();
    sink.OnClosed(self);
    // Set after the last sink call, because Finished lets the accept loop join this thread while
    // holding up new clients.
    readerDone_ = true;
  }

  void WriteLoop() {
    for (;;) {
      std::string message;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return closed_ || !out_.empty(); });
        if (closed_) break;
        message = out_.TakeFront();
        sending_ = true;
      }
      std::size_t sent = 0;
      while (sent < message.size()) {
        // Blocks without the lock, so a slow peer does not hold up Send or Close on other threads.
        // Only this thread sends while sending_ is set, which keeps messages whole and in order.
        const ssize_t n = ::send(fd_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      // The peer may have received part of a line, so the stream cannot go on and the connection
      // is closed.
      if (sent < message.size()) {
        std::lock_guard lock(mutex_);
        sending_ = false;
        CloseLocked();
        break;
      }
      std::lock_guard lock(mutex_);
      sending_ = false;
      cv_.notify_all();
    }
    writerDone_ = true;
  }

  const int fd_;
  const std::uint64_t id_;
  std::mutex mutex_;
  std::condition_variable cv_;
  OutputQueue out_{kMaxQueuedOutput};
  bool closed_ = false;
  bool draining_ = false;
  bool sending_ = false;  // the writer is sending a message outside the lock
  std::atomic<bool> readerDone_{false};
  std::atomic<bool> writerDone_{false};
  std::thread reader_;
  std::thread writer_;
};

UnixSocketTransport::UnixSocketTransport(std::filesystem::path socketPath) : path_(std::move(socketPath)) {}

UnixSocketTransport::~UnixSocketTransport() { Stop(); }

bool UnixSocketTransport::Start(ConnectionSink& sink, std::string& error) {
  sink_ = &sink;
  listenFd_ = ListenAt(path_, error);
  if (listenFd_ < 0) return false;
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    error = "cannot create a pipe";
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void UnixSocketTransport::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    // While connections live, look every 200 ms for finished ones to reap;
    // with none, sleep until a client comes or Stop wakes the loop.
    int waitMs = -1;
    {
      std::lock_guard lock(mutex_);
      if (!connections_.empty()) waitMs = 200;
    }
    const int ready = ::poll(fds, 2, waitMs);
    // Done before the new client is handled, so connections that have finished no longer count
    // towards the limit.
    ReapFinished();
    if (ready < 0 && errno != EINTR) break;
    // Also correct after an interrupted poll: revents was initialised to 0, so the loop simply
    // goes round again.
    if (fds[1].revents != 0) break;
    if (ready <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    if (connections_.size() >= kMaxConnections) {
      ::close(fd);
      // Reported once per full spell; the flag is cleared when a client is next accepted.
      if (!refusing_) {
        std::fprintf(stderr, "xfs_host: %zu clients are connected; further connections are closed until one leaves\n",
                     kMaxConnections);
        refusing_ = true;
      }
      continue;
    }
    refusing_ = false;
    auto connection = std::make_shared<SocketConnection>(fd, nextId_++);
    connections_.push_back(connection);
    connection->Begin(*sink_);
  }
}

void UnixSocketTransport::ReapFinished() {
  std::list<std::shared_ptr<SocketConnection>> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->Finished()) {
        finished.push_back(*it);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock. Both loops have already set their done flags, so this waits only for
  // the threads to exit.
  for (auto& c : finished) c->Join();
}

// The accept thread must end first, as it could otherwise add a connection after the list is
// taken. A second call, such as the destructor's after an explicit Stop, finds nothing left to
// close.
void UnixSocketTransport::Stop() {
  if (acceptThread_.joinable()) {
    const char wake = 1;
    (void)!::write(wakePipe_[1], &wake, 1);
    acceptThread_.join();
  }
  std::list<std::shared_ptr<SocketConnection>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(connections_);
  }
  for (auto& c : all) c->Drain(1000);
  // Drain has shut the sockets down, so the readers come to their end; joining them means that no
  // sink call is still running when Stop returns.
  for (auto& c : all) c->Join();
  // Only a listening transport removes the socket file; one whose Start failed leaves the path
  // alone.
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  for (int& fd : wakePipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace xfs_host
