/*
 * Passes a connection's events on and sends text back, doing nothing once the receiving side has
 * gone.
 */
#include "panel/panel_page.h"

namespace atmhub::panel {

std::string DumpForPage(const nlohmann::json& value) {
  // Invalid UTF-8 becomes the replacement character; the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

PanelPage::PanelPage(PageEvents& events, std::weak_ptr<void> eventsAlive)
    : events_(events), eventsAlive_(std::move(eventsAlive)) {}

void PanelPage::OnOpen(std::weak_ptr<WebSocketPeer> peer) {
  // Stored first, because PageOpened sends to this page at once.
  peer_ = std::move(peer);
  if (eventsAlive_.lock()) events_.PageOpened(shared_from_this());
}

void PanelPage::OnText(std::string text) {
  if (eventsAlive_.lock()) events_.PageText(shared_from_this(), text);
}

void PanelPage::OnClose() {
  if (eventsAlive_.lock()) events_.PageClosed(this);
}

void PanelPage::Send(std::string text) {
  if (auto peer = peer_.lock()) peer->SendText(std::move(text));
}

}  // namespace atmhub::panel
