/*
 * Plays the card's side of the driver connection on one TCP socket. Insert connects and starts a
 * thread in Serve, which reads length-prefixed requests, logs them and answers from the chip data
 * until a read or send fails, the removal prefix arrives or stop_ is set. Remove must wake that
 * thread before it can join it, and closes the descriptor only after the join. The log, the prefix
 * and socket_ are guarded by lock_, which is not held while bytes are sent or received.
 */
#include "virtual_card.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace pcsc_test {
namespace {

// recv may return part of a message, so this loops; size 0 succeeds without reading.
bool ReadAll(int socket, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(socket, data, size, 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

int Connect(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return s;
  ::close(s);
  return -1;
}

}  // namespace

VirtualCard::VirtualCard(int port, reader_sim::ChipData chip) : port_(port), chip_(std::move(chip)) {}

VirtualCard::~VirtualCard() { Remove(); }

bool VirtualCard::Insert(int waitMs) {
  Remove();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  int s = -1;
  // Connect runs before the deadline is looked at, so even waitMs 0 makes one attempt.
  while ((s = Connect(port_)) < 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (s < 0) return false;
  stop_ = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    socket_ = s;
  }
  server_ = std::thread([this, s] { Serve(s); });
  return true;
}

void VirtualCard::Remove() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // shutdown wakes a recv blocked in Serve but keeps the descriptor number reserved until the
    // thread is joined. The lock is dropped before the join because Serve takes it to log a
    // request.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  }
  if (server_.joinable()) server_.join();
  std::lock_guard<std::mutex> guard(lock_);
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

void VirtualCard::RemoveOnCommand(const reader_sim::Bytes& prefix) {
  std::lock_guard<std::mutex> guard(lock_);
  removeOn_ = prefix;
}

std::vector<std::string> VirtualCard::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

bool VirtualCard::Answer(int socket, const std::uint8_t* data, std::size_t size) {
  // A 300-byte answer gets the prefix 01 2C.
  std::vector<std::uint8_t> message{static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF)};
  message.insert(message.end(), data, data + size);
  return ::send(socket, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

void VirtualCard::Serve(int socket) {
  std::vector<std::uint8_t> request;
  while (!stop_) {
    std::uint8_t header[2];
    if (!ReadAll(socket, header, 2)) return;
    request.resize((static_cast<std::size_t>(header[0]) << 8) | header[1]);
    if (!ReadAll(socket, request.data(), request.size())) return;
    if (request.size() == 1) {
      static const char* const names[] = {"power off", "power on", "reset", "?", "atr"};
      {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(request[0] < 5 ? names[request[0]] : "?");
      }
      if (request[0] == 4 && !Answer(socket, chip_.atr.data(), chip_.atr.size())) return;
      continue;
    }
    bool leave = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(reader_sim::ToHex(request));
      // An empty prefix means no command takes the card out.
      leave = !removeOn_.empty() && request.size() >= removeOn_.size() &&
              std::equal(removeOn_.begin(), removeOn_.end(), request.begin());
    }
    if (leave) {
      ::shutdown(socket, SHUT_RDWR);
      // socket_ stays set, so a later Remove still joins the thread and closes the descriptor.
      return;
    }
    const reader_sim::Bytes& answer = reader_sim::ChipAnswer(chip_, request.data(), request.size());
    if (!Answer(socket, answer.data(), answer.size())) return;
  }
}

}  // namespace pcsc_test
