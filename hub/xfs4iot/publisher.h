#pragma once
// The service publisher on one WebSocket connection: answers
// ServicePublisher.GetServices with the URI of every service that runs now,
// and sends ServicePublisher.ServiceDetailEvent (unsolicited, the whole
// current list) when a service starts or stops while the client is
// connected. Server thread only.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "xfs_host/message.h"
#include "xfs4iot/service_watch.h"
#include "server/websocket_handler.h"

namespace atmhub {

inline constexpr const char* kVendorName = "ATM device layer";

class Publisher : public WebSocketHandler,
                  public ServiceListener,
                  public std::enable_shared_from_this<Publisher> {
 public:
  // `serviceUriBase` ends with '/': "ws://127.0.0.1:5846/xfs4iot/v1.0/".
  Publisher(ServiceWatch& watch, std::string serviceUriBase, xfs_host::UnsolicitedForm unsolicitedForm);

  void OnOpen(std::weak_ptr<WebSocketPeer> peer) override;
  void OnText(std::string text) override;
  void OnClose() override {}

  void ServicesChanged(const std::vector<std::string>& running) override;

 private:
  void Send(const std::string& line);
  // {"vendorName": ..., "services": [{"serviceURI": ...}, ...]}
  nlohmann::json ServicesPayload(const std::vector<std::string>& running) const;

  ServiceWatch& watch_;
  std::string uriBase_;
  xfs_host::UnsolicitedForm unsolicitedForm_;
  std::weak_ptr<WebSocketPeer> peer_;
};

}  // namespace atmhub
