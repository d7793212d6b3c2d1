#include "panel/page_requests.h"

#include "xfs_host/message.h"
#include "panel/panel_actions.h"

namespace atmhub::panel {
namespace {

using nlohmann::json;

// Actions a page may have waiting at once.
constexpr int kMaxActionsInFlight = 64;
// The largest page message: a card file (64 KiB) with room to spare.
constexpr std::size_t kMaxRequestBytes = 128 * 1024;

// The answer to a page's action: ok without an error.
std::string Reply(const json& id, const std::string& error) {
  return DumpForPage({{"type", "reply"}, {"id", id}, {"ok", error.empty()}, {"error", error}});
}

}  // namespace

PageRequests::PageRequests(asio::io_context& io, PagePrograms& programs) : io_(io), programs_(programs) {}

void PageRequests::Take(const std::shared_ptr<PanelPage>& page, const std::string& text) {
  if (text.size() > kMaxRequestBytes || !xfs_host::NestingWithinLimit(text)) {
    // Refused before parsing: no page action is this large or this deep.
    return page->Send(Reply(nullptr, "the message is too large or too deeply nested"));
  }
  const json request = json::parse(text, nullptr, false);
  json id = nullptr;
  if (request.is_object() && request.contains("id") && request["id"].is_number_integer()) id = request["id"];
  auto reply = [id](const std::string& error) { return Reply(id, error); };
  if (request.is_discarded()) return page->Send(reply("not a JSON text"));
  PanelAction action = ParseAction(request, programs_);
  if (!action.error.empty()) return page->Send(reply(action.error));
  if (page->actionsInFlight >= kMaxActionsInFlight) return page->Send(reply("too many actions at once"));
  ++page->actionsInFlight;
  actions_.Post([this, run = std::move(action.run), weak = std::weak_ptr<PanelPage>(page),
                 alive = std::weak_ptr<bool>(alive_), reply] {
    const std::string result = run();
    asio::post(io_, [weak, alive, message = reply(result)] {
      if (!alive.lock()) return;
      if (auto page = weak.lock()) {
        --page->actionsInFlight;
        page->Send(message);
      }
    });
  });
}

}  // namespace atmhub::panel
