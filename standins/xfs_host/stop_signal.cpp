/*
 * Carries a stop request from whoever makes it to the threads that wait for it and to one
 * callback. Signals take a detour: the handler writes a byte to a pipe, and a watcher thread reads
 * it and calls Request, because locking a mutex is not allowed inside a signal handler.
 */
#include "stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace xfs_host {

void StopSignal::Request() {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    if (requested_) return;
    requested_ = true;
    // Taken out under the lock but run after it is released, so the callback may use this object
    // without deadlock.
    callback.swap(callback_);
    cv_.notify_all();
  }
  if (callback) callback();
}

bool StopSignal::Requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void StopSignal::Wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return requested_; });
}

bool StopSignal::WaitFor(std::uint32_t ms) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return requested_; });
}

void StopSignal::OnRequest(std::function<void()> callback) {
  {
    std::lock_guard lock(mutex_);
    if (!requested_) {
      callback_ = std::move(callback);
      return;
    }
  }
  if (callback) callback();
}

namespace {

// The handler only writes to this pipe; the watcher thread does the rest.
int g_signalPipe[2] = {-1, -1};
struct sigaction g_previousTerm {};
struct sigaction g_previousInt {};

constexpr char kSignalByte = 's';
constexpr char kQuitByte = 'q';

extern "C" void OnTerminationSignal(int) {
  // The write may change errno under the code that the signal interrupted.
  const int saved = errno;
  (void)!::write(g_signalPipe[1], &kSignalByte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(StopSignal& stop) {
  // Without a pipe the earlier signal handling stays in place, and the destructor finds no watcher
  // and undoes nothing.
  if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &g_previousTerm);
  ::sigaction(SIGINT, &action, &g_previousInt);
  const int readFd = g_signalPipe[0];
  watcher_ = std::thread([readFd, &stop] {
    for (;;) {
      char byte = 0;
      const ssize_t n = ::read(readFd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == kQuitByte) return;
      // The loop goes on, so later signals are still drained from the pipe; Request ignores
      // repeats.
      stop.Request();
    }
  });
}

TerminationSignals::~TerminationSignals() {
  if (!watcher_.joinable()) return;
  ::sigaction(SIGTERM, &g_previousTerm, nullptr);
  ::sigaction(SIGINT, &g_previousInt, nullptr);
  (void)!::write(g_signalPipe[1], &kQuitByte, 1);
  // The old handlers are back before the quit byte is written, and the pipe is closed only after
  // the watcher has left its read.
  watcher_.join();
  ::close(g_signalPipe[0]);
  ::close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
}

}  // namespace xfs_host
