/*
 * Puts two transports behind XfsConnection: a client of a local endpoint and a WebSocket client.
 * ConnectXfs chooses by the form of the target and hands the object over only once it is
 * connected, so the caller can use Send and Read straight away. Each failure path prints its line
 * and sets `status` before returning null; on success `status` is left as it was.
 */
#include "xfs_connection.h"

#include "xfs_host/client.h"
#include "command.h"
#include "xfs_host/endpoint.h"
#include "ws_client/ws_client.h"

namespace atmctl {
namespace {

class LocalConnection : public XfsConnection {
 public:
  xfs_host::Client client;
  bool Send(const std::string& message) override { return client.Send(message); }
  bool Read(std::string& message, int timeoutMs) override { return client.ReadLine(message, timeoutMs); }
};

class WebSocketConnection : public XfsConnection {
 public:
  ws_client::WebSocketClient client;
  bool Send(const std::string& message) override { return client.Send(message); }
  bool Read(std::string& message, int timeoutMs) override {
    // Any result other than Message becomes false, so a caller cannot tell a time-out from a
    // closed connection.
    return client.Read(message, timeoutMs) == ws_client::ReadResult::Message;
  }
};

}  // namespace

std::unique_ptr<XfsConnection> ConnectXfs(const std::string& context, const std::string& target,
                                          const std::string& caFile, int& status) {
  if (ws_client::LooksLikeWsUri(target)) {
    auto connection = std::make_unique<WebSocketConnection>();
    ws_client::ClientOptions options;
    options.caFile = caFile;
    if (!connection->client.Connect(target, options)) {
      status = Failure(context + ": " + connection->client.error());
      return nullptr;
    }
    return connection;
  }
  std::string why;
  // Checked before EndpointPath builds a path from the name.
  if (!xfs_host::IsValidServiceName(target, why)) {
    status = UsageError(context + ": invalid service name '" + target + "': " + why);
    return nullptr;
  }
  auto connection = std::make_unique<LocalConnection>();
  if (!connection->client.Connect(xfs_host::EndpointPath(target))) {
    status = Failure(context + ": service '" + target + "' is not running (" + connection->client.error() + ")");
    return nullptr;
  }
  return connection;
}

}  // namespace atmctl
