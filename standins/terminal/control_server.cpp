/*
 * Answers one-line text commands on a local stream socket and tells watching clients when the
 * terminal changes. One thread runs Serve, which polls the listening socket, an eventfd and the
 * watcher connections, and executes commands one after the other. The terminal's change listener
 * writes to the eventfd; that wakes the poll and leads to NotifyWatchers. Stop touches the
 * watchers and descriptors only after joining the thread, so they need no lock.
 */
#include "control_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "TtuSimulatorProtocol.h"
#include "os/device_root.h"
#include "os/local_socket.h"

namespace vexbox {

namespace {
constexpr const char* kSocketFile = "devices/terminal.sock";
// Serve wakes at least this often while idle, which bounds how long Stop waits for it to notice
// stop_.
constexpr int kPollMs = 200;
constexpr int kReadTimeoutMs = 2000;
constexpr std::size_t kMaxLine = 4096;
// Watch connections held at once; more are refused.
constexpr std::size_t kMaxWatchers = 16;

// The answer ends in a line break either way: Ok("a") gives "ok\na\n", and an empty body gives
// just "ok\n".
std::string Ok(const std::string& body = "") { return "ok\n" + body + (body.empty() || body.back() == '\n' ? "" : "\n"); }
std::string Error(const std::string& reason) { return "error: " + reason + "\n"; }

// An empty text means the key was delivered; callers send anything else back as the reason of an
// error answer.
std::string KeyAnswer(KeyResult result) {
  switch (result) {
    case KeyResult::Delivered:
      return "";
    case KeyResult::NotAnnounced:
      return "the service window did not take the key message";
    case KeyResult::NoService:
      return "no service is connected";
    case KeyResult::InputFull:
      return "the input part is full";
    case KeyResult::NotAKey:
      return "not a key of the terminal keyboard";
  }
  return "unknown key result";
}

// Reads one line (without its line break); the whole line must come within
// the time limit, so a client that trickles bytes holds the server thread
// (and with it typed keys and watchers) no longer than that.
bool ReadLine(int fd, std::string& line) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  char c;
  while (line.size() < kMaxLine) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left)) != 1) return false;
    ssize_t n = read(fd, &c, 1);
    // A client that ends its input without a line break still gets its line executed; one that
    // sent nothing is dropped.
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
  // The line reached kMaxLine characters without a line break, so it is refused, not cut and
  // executed.
  return false;
}

// send may take only part of the text, so the loop goes on from `done`. The first failure drops
// the rest, and the caller is not told.
void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

ControlServer::ControlServer(Terminal& terminal, std::function<void()> requestClose)
    : terminal_(terminal), requestClose_(std::move(requestClose)) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(std::string& error) {
  std::filesystem::path file = os::RootPath(kSocketFile);
  os::EnsureParentFolders(file);
  // A successful connect proves that someone listens here. The file alone would not, because a
  // socket file outlives a process that ends without unlinking it.
  int other = os::ConnectLocalSocket(file, SOCK_STREAM, true);
  if (other >= 0) {
    close(other);
    error = "another terminal simulator already runs in this device root";
    return false;
  }
  listenFd_ = os::ListenLocalSocket(file, SOCK_STREAM, 16);
  if (listenFd_ < 0) {
    error = "cannot listen on " + file.string();
    return false;
  }
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // On this failure listenFd_ stays open; Stop, which the destructor calls as well, closes it and
  // removes the socket file.
  if (wakeFd_ < 0) {
    error = "cannot make the change notification";
    return false;
  }
  // The listener captures the descriptor's value, not this object. Each write adds 1 to the
  // eventfd's counter, so several changes before the thread looks merge into one notification.
  const int wake = wakeFd_;
  terminal_.SetChangeListener([wake] {
    const std::uint64_t one = 1;
    (void)!write(wake, &one, sizeof one);
  });
  thread_ = std::thread([this] { Serve(); });
  return true;
}

// The order matters. The thread has to end before its descriptors are closed, and the listener has
// to go before wakeFd_ does, or a later change would write to a closed or reused descriptor.
// Descriptors are reset to -1, so calling Stop again, as the destructor may, closes nothing twice.
void ControlServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  terminal_.SetChangeListener(nullptr);
  for (int fd : watchers_) close(fd);
  watchers_.clear();
  if (wakeFd_ >= 0) {
    close(wakeFd_);
    wakeFd_ = -1;
  }
  // Only an instance that got to listen removes the socket file. One refused by Start because
  // another simulator runs must leave that simulator's file in place.
  if (listenFd_ >= 0) {
    close(listenFd_);
    unlink(os::RootPath(kSocketFile).c_str());
    listenFd_ = -1;
  }
}

void ControlServer::Serve() {
  std::vector<pollfd> ready;
  while (!stop_) {
    // Slots 0 and 1 are fixed and watchers_[i] sits in slot i + 2; the index arithmetic below
    // relies on this.
    ready.assign({{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}});
    for (int fd : watchers_) ready.push_back({fd, POLLIN, 0});
    if (poll(ready.data(), ready.size(), kPollMs) <= 0) continue;
    // A watcher sends nothing after its command: readable means it is gone.
    for (std::size_t i = ready.size(); i-- > 2;) {
      // Going from the back keeps the lower slots matched to watchers_ after an erase: slot 4 is
      // watchers_[2], and removing it moves neither 0 nor 1.
      if (ready[i].revents != 0) {
        close(ready[i].fd);
        watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(i - 2));
      }
    }
    // Watchers come before Accept, which may wait up to kReadTimeoutMs for a client's line and
    // would hold back a change already signalled.
    if (ready[1].revents & POLLIN) NotifyWatchers();
    if (ready[0].revents & POLLIN) Accept();
  }
}

// Handles one connection per pass. A watcher's descriptor stays open and moves into watchers_;
// otherwise the connection is closed here, which also tells the client that its answer is
// complete.
void ControlServer::Accept() {
  int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  std::string line;
  if (!ReadLine(client, line)) {
    close(client);
    return;
  }
  if (line == "watch") {
    if (watchers_.size() >= kMaxWatchers) {
      WriteAll(client, Error("too many watchers"));
      close(client);
      return;
    }
    // Sent before the descriptor joins watchers_, so "ok" precedes any "changed" line.
    WriteAll(client, Ok());
    watchers_.push_back(client);
    return;
  }
  WriteAll(client, Execute(line));
  close(client);
}

void ControlServer::NotifyWatchers() {
  // Reading sets the eventfd's counter back to 0. Without it the poll in Serve would return at
  // once on every pass.
  std::uint64_t count = 0;
  (void)!read(wakeFd_, &count, sizeof count);
  for (std::size_t i = watchers_.size(); i-- > 0;) {
    // A watcher that has not read the previous line yet learns of the change
    // from that one; only a broken connection is dropped.
    const ssize_t sent = send(watchers_[i], "changed\n", 8, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      close(watchers_[i]);
      watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// Splits at the first space only, so "type a b" has the argument "a b" with its space kept.
std::string ControlServer::Execute(const std::string& line) {
  std::size_t space = line.find(' ');
  std::string command = line.substr(0, space);
  std::string argument = space == std::string::npos ? "" : line.substr(space + 1);

  if (command == "type") {
    if (argument.empty()) return Error("type needs a text");
    // The whole text is checked before any key is pressed, so a character that is not a key leaves
    // the terminal untouched.
    for (char c : argument) {
      if (!ttu_sim::IsPrintableKey(static_cast<unsigned char>(c))) {
        return Error(std::string("'") + c + "' is " + KeyAnswer(KeyResult::NotAKey));
      }
    }
    for (char c : argument) {
      // A failure here stops halfway: keys before the failing one have already been delivered and
      // are not taken back.
      std::string problem = KeyAnswer(terminal_.PressKey(static_cast<std::uint8_t>(c)));
      if (!problem.empty()) return Error(problem);
    }
    return Ok();
  }
  if (command == "key") {
    std::uint8_t code = argument == "enter"    ? ttu_sim::kKeyEnter
                        : argument == "cancel" ? ttu_sim::kKeyCancel
                        : argument == "clear"  ? ttu_sim::kKeyClear
                                               : 0;
    if (code == 0) return Error("key takes enter, cancel or clear");
    std::string problem = KeyAnswer(terminal_.PressKey(code));
    return problem.empty() ? Ok() : Error(problem);
  }
  if (command == "switch") {
    if (argument != "supervisor" && argument != "inservice") return Error("switch takes supervisor or inservice");
    return terminal_.SwitchOperator(argument == "supervisor")
               ? Ok()
               : Error("switch set, but the service was not told (no service window, or it did not answer)");
  }
  if (command == "close") {
    // Runs on the server thread, before "ok" is sent. The callback must not call Stop itself,
    // because the thread would then try to join itself.
    requestClose_();
    return Ok();
  }
  if (command == "screen") return Ok(terminal_.ScreenText());
  if (command == "attributes") return Ok(terminal_.AttributesText());
  if (command == "state") return Ok(terminal_.StateText());
  return Error("unknown command '" + command + "'");
}

}  // namespace vexbox
