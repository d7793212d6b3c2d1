// One WebSocket text message from a client, as atmhub handles it before it
// reaches a service:
//  - the service bridge turns it into exactly one command line on the
//    service's endpoint (line breaks inside it become spaces, nothing else
//    changes), and a line the service sends back reaches the client as
//    exactly one text message;
//  - the service publisher parses it as a command and answers with an
//    acknowledgement, and for an accepted command a completion, each a
//    valid JSON text.
// A broken property aborts, so the fuzzer reports it like a crash.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_root.h"
#include "xfs4iot/publisher.h"
#include "xfs4iot/service_bridge.h"
#include "xfs4iot/service_watch.h"
#include "server/websocket_handler.h"

namespace {

using namespace atmhub;

class RecordingPeer : public WebSocketPeer {
 public:
  void SendText(std::string text) override { sent.push_back(std::move(text)); }
  void Close(websocket::close_code) override { closed = true; }
  std::vector<std::string> sent;
  bool closed = false;
};

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "hub_message: %s\n", what);
  std::abort();
}

// Runs the hub's handlers until `done` holds, reading what reaches the
// service's end of the bridge's connection into `received` meanwhile.
template <typename Done>
void RunUntil(asio::io_context& io, int serviceFd, std::string& received, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    io.poll();
    io.restart();
    char buffer[65536];
    const ssize_t n = ::recv(serviceFd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    if (std::chrono::steady_clock::now() > deadline) Broken("the bridge stalled");
  }
}

// Where the bridge finds its service: a socket in the private root.
std::filesystem::path ServiceEndpoint() { return fuzz_support::PrivateRoot() / "bridge.sock"; }

// The service's end: a socket listening on ServiceEndpoint(), made once for
// the whole run; each bridge connects to it as to a service's endpoint.
int ServiceListener() {
  static const int listener = [] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = ServiceEndpoint().string();
    if (fd < 0 || path.size() >= sizeof(address.sun_path)) Broken("no endpoint socket");
    path.copy(address.sun_path, path.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
      Broken("cannot listen on the endpoint");
    }
    return fd;
  }();
  return listener;
}

void CheckBridge(asio::io_context& io, const std::string& message) {
  const int listener = ServiceListener();
  auto peer = std::make_shared<RecordingPeer>();
  auto bridge = std::make_shared<ServiceBridge>(io, ServiceEndpoint(), nullptr);
  std::optional<http::status> prepared;
  bridge->Prepare([&](http::status status) { prepared = status; });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!prepared) {
    io.poll();
    io.restart();
    if (std::chrono::steady_clock::now() > deadline) Broken("the bridge did not connect");
  }
  if (*prepared != http::status::switching_protocols) Broken("the bridge could not reach the service");
  const int serviceFd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (serviceFd < 0) Broken("the bridge's connection did not arrive");
  bridge->OnOpen(peer);
  bridge->OnText(message);

  std::string expected = message;
  for (char& c : expected) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  expected.push_back('\n');
  std::string received;
  RunUntil(io, serviceFd, received, [&] { return received.size() >= expected.size() || peer->closed; });
  if (peer->closed) Broken("the bridge closed the client");
  if (received != expected) Broken("the service got other bytes than the message as one line");

  // The service answers with the line it got; the client sees it back as one
  // message without its line end.
  if (::send(serviceFd, received.data(), received.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(received.size())) {
    Broken("cannot answer from the service side");
  }
  RunUntil(io, serviceFd, received, [&] { return !peer->sent.empty() || peer->closed; });
  if (peer->sent.size() != 1 || peer->sent.front() != expected.substr(0, expected.size() - 1)) {
    Broken("the service's line did not reach the client as one message");
  }
  bridge->OnClose();
  ::close(serviceFd);
  io.poll();
  io.restart();
}

void CheckPublisher(asio::io_context& io, ServiceWatch& watch, const std::string& message) {
  auto peer = std::make_shared<RecordingPeer>();
  auto publisher = std::make_shared<Publisher>(watch, "ws://127.0.0.1:5846/xfs4iot/v1.0/",
                                               xfs_host::UnsolicitedForm::Unsolicited);
  publisher->OnOpen(peer);
  publisher->OnText(message);
  if (peer->sent.empty() || peer->sent.size() > 2) Broken("the publisher sent no answer or too many");
  for (const auto& line : peer->sent) {
    if (!nlohmann::json::accept(line)) Broken("the publisher sent a line that is not JSON");
  }
  io.poll();
  io.restart();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::PrivateRoot();
  // Fresh for every input: the watch forgets a departed publisher only on its
  // timer, which never fires here, so a shared one would grow with every run.
  // The watch goes first; the io_context then drops its pending handlers
  // without running them.
  asio::io_context io;
  ServiceWatch watch(io, std::chrono::hours(1));
  const std::string message(reinterpret_cast<const char*>(data), size);
  CheckBridge(io, message);
  CheckPublisher(io, watch, message);
  return 0;
}
