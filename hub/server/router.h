#pragma once
// Which code answers a request path on the hub's port. A route owns a path
// prefix (a whole path segment or more): WebSocket routes take upgrade
// requests, HTTP routes plain requests (a static-file route for a browser
// panel, say), both on the same port. Built before the server starts, then
// read-only; thread-safe for reading.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/server_types.h"
#include "server/websocket_handler.h"

namespace atmhub {

struct RouteRequest {
  const Request& request;
  std::string_view rest;  // the path after the route's prefix ("", "/", "/x/")
  const ConnectionInfo& connection;
};

// Makes the handler for one WebSocket connection, or returns null and sets
// `refusal` (404, 503, ...) to answer the upgrade with instead.
using WebSocketRoute =
    std::function<std::shared_ptr<WebSocketHandler>(const RouteRequest& request, http::status& refusal)>;
// Answers one plain HTTP request.
using HttpRoute = std::function<Response(const RouteRequest& request)>;

class Router {
 public:
  void AddWebSocketRoute(std::string prefix, WebSocketRoute route);
  void AddHttpRoute(std::string prefix, HttpRoute route);
  // Replaces each WebSocket route by wrap(prefix, route), to decorate them all.
  void WrapWebSocketRoutes(const std::function<WebSocketRoute(const std::string& prefix, WebSocketRoute route)>& wrap);

  struct Match {
    const WebSocketRoute* webSocket = nullptr;
    const HttpRoute* http = nullptr;
    std::string_view rest;
  };
  // The route with the longest prefix that ends at a segment boundary of
  // `path`; both pointers null when none does.
  Match Find(std::string_view path) const;

 private:
  struct Entry {
    std::string prefix;
    WebSocketRoute webSocket;
    HttpRoute http;
  };
  std::vector<Entry> entries_;
};

// A plain response with a short text body, for refusals and errors.
Response TextResponse(http::status status, const Request& request, std::string text);

}  // namespace atmhub
