/*
 * Merges trace news into a bounded copy of each file's last lines and passes the same news to the
 * open pages.
 */
#include "panel/trace_cache.h"

#include "panel/trace_follower.h"

namespace atmhub::panel {

void TraceCache::Publish(const nlohmann::json& files, const PageSet& pages) {
  for (const auto& [name, news] : files.items()) {
    auto& lines = lines_[name];
    // Clears before adding, so the lines sent with a reset are kept.
    if (news["reset"].get<bool>()) lines.clear();
    for (const auto& line : news["lines"]) lines.push_back(line.get<std::string>());
    while (lines.size() > TraceFollower::kTraceLines) lines.pop_front();
  }
  pages.Broadcast(DumpForPage({{"type", "traces"}, {"files", files}}));
}

void TraceCache::SendAll(PanelPage& page) const {
  nlohmann::json files = nlohmann::json::object();
  // Marked as a reset because these lines are the whole kept list, not an addition.
  for (const auto& [name, lines] : lines_) files[name] = {{"reset", true}, {"lines", lines}};
  page.Send(DumpForPage({{"type", "traces"}, {"files", files}}));
}

}  // namespace atmhub::panel
