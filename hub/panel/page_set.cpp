/*
 * Holds weak pointers, so the set keeps no page alive; an expired one is skipped when sending and
 * counts in size() until the next Remove.
 */
#include "panel/page_set.h"

#include <algorithm>

namespace atmhub::panel {

void PageSet::Add(const std::shared_ptr<PanelPage>& page) { pages_.push_back(page); }

void PageSet::Remove(const PanelPage* page) {
  std::erase_if(pages_, [page](const std::weak_ptr<PanelPage>& weak) {
    auto locked = weak.lock();
    return !locked || locked.get() == page;
  });
}

void PageSet::Broadcast(const std::string& message) const {
  const auto pages = pages_;
  for (const auto& weak : pages) {
    if (auto page = weak.lock()) page->Send(message);
  }
}

}  // namespace atmhub::panel
