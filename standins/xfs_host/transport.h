#pragma once
// What the message handling needs of a transport: connections that carry
// whole lines both ways. The Unix socket endpoint is one transport; another
// (a WebSocket) only has to offer the same two interfaces.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace xfs_host {

// One client connection.
class Connection {
 public:
  virtual ~Connection() = default;
  // Queues one whole message for sending; never blocks. Thread-safe. A closed
  // connection drops it.
  virtual void Send(std::string line) = 0;
  // Closes the connection at once (queued messages are dropped). Thread-safe.
  virtual void Close() = 0;
  // A number unique among the transport's connections.
  virtual std::uint64_t Id() const = 0;
};

// Receives what happens on the connections. OnLine, OnLineTooLong and
// OnClosed of one connection are called on one thread, in order; different
// connections may call at the same time. OnClosed is the last call for a
// connection.
class ConnectionSink {
 public:
  virtual ~ConnectionSink() = default;
  virtual void OnOpened(const std::shared_ptr<Connection>& connection) = 0;
  virtual void OnLine(const std::shared_ptr<Connection>& connection, std::string_view line) = 0;
  // A message longer than the transport takes arrived; its bytes were
  // dropped and the connection goes on with the next message.
  virtual void OnLineTooLong(const std::shared_ptr<Connection>& connection) = 0;
  virtual void OnClosed(const std::shared_ptr<Connection>& connection) = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Starts accepting connections; false with the reason in `error`.
  virtual bool Start(ConnectionSink& sink, std::string& error) = 0;
  // Stops accepting, sends what is queued (waiting at most about a second),
  // closes every connection and returns once no sink call is running.
  virtual void Stop() = 0;
};

}  // namespace xfs_host
