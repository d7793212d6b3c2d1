#pragma once
// One open panel page as the panel hub sees it: the WebSocket handler of its
// connection, which passes the page's opening, messages and close to a
// PageEvents, and sends the hub's messages to the page. Server thread only.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "server/websocket_handler.h"

namespace atmhub::panel {

class PanelPage;

// The text of a message to a page: invalid UTF-8 (a trace line, a file name)
// is sent replaced, not refused.
std::string DumpForPage(const nlohmann::json& value);

// What the panel hub does when a page opens, asks and closes.
class PageEvents {
 public:
  virtual ~PageEvents() = default;
  virtual void PageOpened(const std::shared_ptr<PanelPage>& page) = 0;
  virtual void PageText(const std::shared_ptr<PanelPage>& page, const std::string& text) = 0;
  virtual void PageClosed(const PanelPage* page) = 0;
};

class PanelPage : public WebSocketHandler, public std::enable_shared_from_this<PanelPage> {
 public:
  // `eventsAlive` says whether `events` still exists: a page may outlive the
  // hub that made it by a few handlers.
  PanelPage(PageEvents& events, std::weak_ptr<void> eventsAlive);

  void OnOpen(std::weak_ptr<WebSocketPeer> peer) override;
  void OnText(std::string text) override;
  void OnClose() override;

  // Queues `text` for the page; nothing once the connection is gone. A page
  // that leaves too much unread is dropped inside this call, and its close
  // reaches PageEvents before the call returns.
  void Send(std::string text);

  // The page's actions that have not been answered yet.
  int actionsInFlight = 0;

 private:
  PageEvents& events_;
  std::weak_ptr<void> eventsAlive_;
  std::weak_ptr<WebSocketPeer> peer_;
};

}  // namespace atmhub::panel
