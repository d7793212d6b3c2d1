#pragma once
// Messages waiting to be written to one connection, bounded by their total
// size, so a peer that stops reading costs at most that much memory before
// its connection is given up. A message is refused when it would take the
// queue past its limit, unless the queue is empty (one message of any size
// is always taken). Used by the service endpoint's connections and by the
// hub's WebSocket sessions and service bridges.
//
// Not thread-safe: the owner guards it (a mutex, or its one thread).
#include <cstddef>
#include <deque>
#include <string>

namespace xfs_host {

class OutputQueue {
 public:
  explicit OutputQueue(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  // Whether a message of `size` bytes would be taken now.
  bool Fits(std::size_t size) const { return items_.empty() || bytes_ + size <= maxBytes_; }
  // Queues `message`; false, and nothing queued, when it does not fit.
  bool Push(std::string message) {
    if (!Fits(message.size())) return false;
    bytes_ += message.size();
    items_.push_back(std::move(message));
    return true;
  }

  bool empty() const { return items_.empty(); }
  std::size_t bytes() const { return bytes_; }
  // The oldest message; the queue must not be empty.
  const std::string& front() const { return items_.front(); }
  // Removes the oldest message and gives it back; the queue must not be empty.
  std::string TakeFront() {
    std::string message = std::move(items_.front());
    items_.pop_front();
    bytes_ -= message.size();
    return message;
  }
  void Clear() {
    items_.clear();
    bytes_ = 0;
  }

 private:
  std::size_t maxBytes_;
  std::size_t bytes_ = 0;
  std::deque<std::string> items_;
};

}  // namespace xfs_host
