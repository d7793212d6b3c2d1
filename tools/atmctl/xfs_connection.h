#pragma once
// A connection to one service for atmctl xfs: by service name to its local
// endpoint in the device root, or by ws:// / wss:// service URI through the
// network front. One message per line either way. One thread at a time.
#include <memory>
#include <string>

namespace atmctl {

class XfsConnection {
 public:
  virtual ~XfsConnection() = default;
  virtual bool Send(const std::string& message) = 0;
  // Waits up to timeoutMs (negative: forever) for the next message; false on
  // time-out or when the connection closed.
  virtual bool Read(std::string& message, int timeoutMs) = 0;
};

// Connects to `target` (a service name or a ws:// / wss:// URI; `caFile`
// names PEM certificates to trust for wss:// instead of the system's).
// Null with an exit status in `status` (2: bad name, 1: not reachable) after
// printing one error line that starts with `context`.
std::unique_ptr<XfsConnection> ConnectXfs(const std::string& context, const std::string& target,
                                          const std::string& caFile, int& status);

}  // namespace atmctl
