#pragma once
// The last content of every panel section, so a page that opens later gets
// the machine as it is without a new read, and an unchanged read sends
// nothing. Server thread only.
#include <array>
#include <optional>
#include <string>

#include "panel/page_set.h"
#include "panel/panel_sections.h"

namespace atmhub::panel {

class SectionCache {
 public:
  // Keeps `content` (the section's JSON text) and sends it to every page in
  // `pages`, unless it is what they have already.
  void Publish(Section section, std::string content, const PageSet& pages);
  // Sends every section known so far to `page`.
  void SendAll(PanelPage& page) const;
  // Forgets every section: the next read of each is news.
  void Clear();

 private:
  std::array<std::optional<std::string>, static_cast<std::size_t>(Section::Count)> contents_;
};

}  // namespace atmhub::panel
