/*
 * Puts the panel's WebSocket and its web files on one router: the hub supplies the handler for a
 * page, and the files come from the given folder.
 */
#include "panel/panel_routes.h"

#include "panel/static_files.h"

namespace atmhub::panel {

void AddPanelRoutes(Router& router, PanelHub& hub, std::filesystem::path webFolder) {
  router.AddWebSocketRoute(kPanelPath,
                           [&hub](const RouteRequest& request, http::status& refusal) -> std::shared_ptr<WebSocketHandler> {
                             // A lone trailing slash is accepted; "/x" gets 404 and no handler.
                             if (!request.rest.empty() && request.rest != "/") {
                               refusal = http::status::not_found;
                               return nullptr;
                             }
                             return hub.Connect();
                           });
  router.AddHttpRoute("", StaticFileRoute(std::move(webFolder)));
}

}  // namespace atmhub::panel
