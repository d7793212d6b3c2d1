/*
 * Serves a local socket from one thread, which accepts a connection, reads its command line and
 * deals with it before accepting the next. While answers are held, that thread itself waits in
 * Take, so at most one command is held and later connections stay in the listen queue. The mutex
 * guards the outputs, watch descriptors, counters and flags shared with the test; the listener and
 * the pipe's read end reach the thread as copies. Stop signals both the condition variable and the
 * pipe, as the thread may be waiting on either.
 */
#include "fakes/scripted_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "os/device_root.h"
#include "os/local_socket.h"

namespace hub_fakes {
namespace {

// How long a new connection may take to send its command line.
constexpr int kCommandWaitMs = 2000;

std::filesystem::path SocketPath() { return os::RootPath("devices/terminal.sock"); }

// A failed stat gives 0, so when the socket file has gone Stop finds no match with the inode noted
// at Start and leaves the path alone.
ino_t InodeOf(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

void WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The first line a client sends, without its break; empty when none comes.
std::string ReadCommand(int fd) {
  std::string line;
  char c = 0;
  pollfd ready{fd, POLLIN, 0};
  // The wait applies to each byte, not to the whole line, so a client that sends slowly can take
  // longer than 2000 ms in all.
  while (poll(&ready, 1, kCommandWaitMs) == 1 && read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

}  // namespace

ScriptedTerminal::~ScriptedTerminal() { Stop(); }

bool ScriptedTerminal::Start() {
  if (listener_ >= 0) return false;
  std::filesystem::create_directories(SocketPath().parent_path());
  listener_ = os::ListenLocalSocket(SocketPath(), SOCK_STREAM, 16);
  if (listener_ < 0) return false;
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    close(listener_);
    listener_ = -1;
    return false;
  }
  socketInode_ = InodeOf(SocketPath());
  thread_ = std::thread([this, listener = listener_, wake = wake_[0]] { Serve(listener, wake); });
  return true;
}

void ScriptedTerminal::Stop() {
  if (listener_ < 0) return;
  {
    // Set under the mutex, so a Take that has just tested its condition and is about to sleep
    // cannot miss the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  [[maybe_unused]] const auto woken = write(wake_[1], "x", 1);
  // Joined before the descriptors are closed, since until then the thread may still be polling
  // them.
  thread_.join();
  // A simulator started since owns the file now. (The listener, still open,
  // keeps this file's inode from going to the other one.)
  if (InodeOf(SocketPath()) == socketInode_) std::filesystem::remove(SocketPath());
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
  listener_ = wake_[0] = wake_[1] = -1;
  std::lock_guard lock(mutex_);
  CloseWatchers();
  stopping_ = false;
}

void ScriptedTerminal::SetOutput(const std::string& command, const std::string& output) {
  std::lock_guard lock(mutex_);
  outputs_[command] = output;
}

void ScriptedTerminal::Send(const std::string& lines) {
  std::lock_guard lock(mutex_);
  for (int fd : watchers_) WriteAll(fd, lines);
}

void ScriptedTerminal::HoldAnswers() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void ScriptedTerminal::ReleaseAnswers() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  released_.notify_all();
}

std::size_t ScriptedTerminal::watches() const {
  std::lock_guard lock(mutex_);
  return watches_;
}

std::size_t ScriptedTerminal::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void ScriptedTerminal::Serve(int listener, int wake) {
  for (;;) {
    pollfd ready[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) return;
    if (ready[1].revents != 0) return;
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) Take(client);
  }
}

void ScriptedTerminal::Take(int client) {
  const std::string command = ReadCommand(client);
  std::unique_lock lock(mutex_);
  if (command == "watch") {
    WriteAll(client, "ok\n");
    watchers_.push_back(client);
    ++watches_;
    return;
  }
  const auto output = outputs_.find(command);
  std::string answer = "ok\n" + (output == outputs_.end() ? std::string() : output->second);
  ++held_;
  released_.wait(lock, [this] { return !holding_ || stopping_; });
  --held_;
  // The answer is already a copy, so it is written without the mutex and a client slow to read
  // cannot block SetOutput or Send.
  lock.unlock();
  WriteAll(client, answer);
  close(client);
}

void ScriptedTerminal::CloseWatchers() {
  for (int fd : watchers_) close(fd);
  watchers_.clear();
}

}  // namespace hub_fakes
