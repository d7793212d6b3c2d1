#pragma once
// The open panel pages, held weakly, and the one way to send to all of them.
// Server thread only.
#include <memory>
#include <string>
#include <vector>

#include "panel/panel_page.h"

namespace atmhub::panel {

class PageSet {
 public:
  void Add(const std::shared_ptr<PanelPage>& page);
  // Takes `page` out (and any page already gone).
  void Remove(const PanelPage* page);
  bool empty() const { return pages_.empty(); }
  std::size_t size() const { return pages_.size(); }

  // Sends `message` to every open page. A page dropped by its send leaves
  // the set inside the loop; the loop goes through a copy, so every other
  // page still gets the message.
  void Broadcast(const std::string& message) const;

 private:
  std::vector<std::weak_ptr<PanelPage>> pages_;
};

}  // namespace atmhub::panel
