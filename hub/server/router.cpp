/*
 * Keeps routes in one list and finds the one for a path by a linear scan. Each entry holds a
 * WebSocket or an HTTP function and leaves the other empty, which Find reports as a null pointer.
 * Those pointers lead into the list, so adding or wrapping routes must be over before lookups
 * begin.
 */
#include "server/router.h"

namespace atmhub {

void Router::AddWebSocketRoute(std::string prefix, WebSocketRoute route) {
  entries_.push_back({std::move(prefix), std::move(route), {}});
}

void Router::AddHttpRoute(std::string prefix, HttpRoute route) {
  entries_.push_back({std::move(prefix), {}, std::move(route)});
}

void Router::WrapWebSocketRoutes(
    const std::function<WebSocketRoute(const std::string& prefix, WebSocketRoute route)>& wrap) {
  for (auto& entry : entries_) {
    // HTTP entries have an empty function here and are passed over.
    if (entry.webSocket) entry.webSocket = wrap(entry.prefix, std::move(entry.webSocket));
  }
}

Router::Match Router::Find(std::string_view path) const {
  Match best;
  std::size_t bestLength = 0;
  for (const auto& entry : entries_) {
    const std::string_view prefix = entry.prefix;
    if (path.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = path.substr(prefix.size());
    // For prefix "/a", the path "/a/b" leaves "/b" and fits, while "/ab" leaves "b" and does not.
    const bool boundary = rest.empty() || rest.front() == '/' || (!prefix.empty() && prefix.back() == '/');
    // Tracked apart from the length, since an empty prefix has length 0 and would otherwise never
    // be taken. On equal prefixes the one added first stays.
    const bool found = best.webSocket != nullptr || best.http != nullptr;
    if (!boundary || (found && prefix.size() <= bestLength)) continue;
    best.webSocket = entry.webSocket ? &entry.webSocket : nullptr;
    best.http = entry.http ? &entry.http : nullptr;
    best.rest = rest;
    bestLength = prefix.size();
  }
  return best;
}

Response TextResponse(http::status status, const Request& request, std::string text) {
  Response response{status, request.version()};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.keep_alive(request.keep_alive());
  response.body() = std::move(text) + "\n";
  // Sets Content-Length from the body, so it must follow it.
  response.prepare_payload();
  return response;
}

}  // namespace atmhub
