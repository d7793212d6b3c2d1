#pragma once
// The last lines of every trace file the panel follows, so a page that
// opens later starts with them, and the one way trace news goes to the pages.
// Keeps at most TraceFollower::kTraceLines per file. Server thread only.
#include <deque>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "panel/page_set.h"

namespace atmhub::panel {

class TraceCache {
 public:
  // Takes the news of a TraceFollower::Read and sends it to every page.
  void Publish(const nlohmann::json& files, const PageSet& pages);
  // Sends every file's kept lines to `page`, each replacing what it shows.
  void SendAll(PanelPage& page) const;
  void Clear() { lines_.clear(); }

 private:
  std::map<std::string, std::deque<std::string>> lines_;
};

}  // namespace atmhub::panel
