#pragma once
// One TCP connection of the hub before it becomes a WebSocket: the TLS
// handshake when the server has TLS, then HTTP requests read with Beast and
// answered through the router. A connection whose user may not connect gets
// 403 on every request. An upgrade request on a WebSocket route
// (with an acceptable Origin) hands the stream over to a WebSocketSession;
// a plain request there gets 400, an unknown path 404. Server thread only.
#include <memory>
#include <optional>

#include "server/router.h"
#include "server/session_set.h"

namespace atmhub {

template <class Stream>
class HttpSession : public StoppableSession, public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream&& stream, const Router& router, SessionSet& sessions, ConnectionInfo connection);

  void Start();
  // Drops the connection at once.
  void Stop() override;

 private:
  void ReadRequest();
  void OnRequest(error_code error);
  void Upgrade(const WebSocketRoute& route, std::string_view rest);
  void OnPrepared(const std::shared_ptr<WebSocketHandler>& handler, http::status status);
  void Respond(Response response);
  void OnResponded(error_code error, bool keepAlive);
  // Closes the connection in order: TLS's close notice, or the end of what
  // the hub sends.
  void Close();

  Stream stream_;
  const Router& router_;
  SessionSet& sessions_;
  ConnectionInfo connection_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
};

}  // namespace atmhub
