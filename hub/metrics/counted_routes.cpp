#include "metrics/counted_routes.h"

#include "server/hub_counters.h"
#include "panel/panel_routes.h"
#include "xfs4iot/xfs_routes.h"

namespace atmhub::metrics {

namespace {

// Passes everything on to the route's handler and counts the connection
// open from its creation to its OnClose (which comes once, also when the
// handshake fails).
class CountedHandler : public WebSocketHandler {
 public:
  CountedHandler(std::shared_ptr<WebSocketHandler> inner, ConnectionRoute route)
      : inner_(std::move(inner)), route_(route) {
    HubCounters::Instance().Opened(route_);
  }
  // A handler that refuses once ready (a service that does not take the
  // connection) counts as a refusal; OnClose follows.
  void Prepare(std::function<void(http::status)> ready) override {
    inner_->Prepare([ready = std::move(ready)](http::status status) {
      if (status != http::status::switching_protocols) {
        if (const auto reason = ReasonFor(status)) CountRefusal(*reason);
      }
      ready(status);
    });
  }
  void OnOpen(std::weak_ptr<WebSocketPeer> peer) override { inner_->OnOpen(std::move(peer)); }
  void OnText(std::string text) override { inner_->OnText(std::move(text)); }
  void OnClose() override {
    if (!closed_) HubCounters::Instance().Closed(route_);
    closed_ = true;
    inner_->OnClose();
  }
  ~CountedHandler() override {
    if (!closed_) HubCounters::Instance().Closed(route_);
  }

 private:
  std::shared_ptr<WebSocketHandler> inner_;
  ConnectionRoute route_;
  bool closed_ = false;
};

ConnectionRoute RouteOf(std::string_view prefix, std::string_view rest) {
  if (prefix == panel::kPanelPath) return ConnectionRoute::Panel;
  return IsPublisherPath(rest) ? ConnectionRoute::Publisher : ConnectionRoute::Service;
}

}  // namespace

void CountWebSocketRoutes(Router& router) {
  router.WrapWebSocketRoutes([](const std::string& prefix, WebSocketRoute route) -> WebSocketRoute {
    return [prefix, route = std::move(route)](const RouteRequest& request,
                                             http::status& refusal) -> std::shared_ptr<WebSocketHandler> {
      auto handler = route(request, refusal);
      if (!handler) {
        if (const auto reason = ReasonFor(refusal)) CountRefusal(*reason);
        return nullptr;
      }
      return std::make_shared<CountedHandler>(std::move(handler), RouteOf(prefix, request.rest));
    };
  });
}

}  // namespace atmhub::metrics
