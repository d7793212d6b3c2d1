/*
 * Chooses the handler for a WebSocket path under the XFS4IoT prefix: a Publisher for the prefix
 * itself, a ServiceBridge for a single service name. A null handler refuses the upgrade with the
 * status left in `refusal`.
 */
#include "xfs4iot/xfs_routes.h"

#include "xfs_host/endpoint.h"
#include "server/origin_check.h"
#include "xfs4iot/publisher.h"
#include "xfs4iot/service_bridge.h"

namespace atmhub {

void AddXfsRoutes(Router& router, asio::io_context& io, ServiceWatch& watch, ServiceShares& shares,
                  xfs_host::UnsolicitedForm unsolicitedForm) {
  router.AddWebSocketRoute(
      kXfsPathPrefix,
      [&io, &watch, &shares, unsolicitedForm](const RouteRequest& request,
                                        http::status& refusal) -> std::shared_ptr<WebSocketHandler> {
        std::string_view rest = request.rest;
        if (IsPublisherPath(rest)) {
          const auto host = request.request.find(http::field::host);
          const std::string_view hostHeader =
              host == request.request.end() ? std::string_view()
                                            : std::string_view(host->value().data(), host->value().size());
          // The port comes from the connection's local end, not from the Host header, which may be
          // absent and is then passed on as empty.
          const std::string base = PublisherUri(request.connection.tls, PublicHost(hostHeader, request.connection),
                                                request.connection.local.port());
          return std::make_shared<Publisher>(watch, base, unsolicitedForm);
        }
        // The publisher's paths are handled above, so a name is left here: "/Printer/" becomes
        // "Printer".
        rest.remove_prefix(1);
        if (rest.back() == '/') rest.remove_suffix(1);
        // Stands for both name checks below; only a share that is used up changes it to 503.
        refusal = http::status::not_found;
        if (rest.find('/') != std::string_view::npos) return nullptr;
        const std::string service(rest);
        std::string why;
        if (!xfs_host::IsValidServiceName(service, why)) return nullptr;
        auto share = shares.Take(service);
        if (!share) {
          refusal = http::status::service_unavailable;
          return nullptr;
        }
        // No connection is made yet; the bridge's Prepare does that and reports a service that is
        // not there.
        return std::make_shared<ServiceBridge>(io, xfs_host::EndpointPath(service), std::move(share));
      });
}

}  // namespace atmhub
