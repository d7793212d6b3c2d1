#include "panel/section_cache.h"

namespace atmhub::panel {
namespace {

// {"type":"section","name":...,"data":...}, put together from the content's
// text: a section can be large, and it is parsed by no one here.
std::string SectionMessage(Section section, const std::string& content) {
  return R"({"type":"section","name":")" + std::string(SectionName(section)) + R"(","data":)" + content + "}";
}

}  // namespace

void SectionCache::Publish(Section section, std::string content, const PageSet& pages) {
  auto& known = contents_[static_cast<std::size_t>(section)];
  if (known == content) return;
  known = std::move(content);
  pages.Broadcast(SectionMessage(section, *known));
}

void SectionCache::SendAll(PanelPage& page) const {
  for (std::size_t i = 0; i < contents_.size(); ++i) {
    if (contents_[i]) page.Send(SectionMessage(static_cast<Section>(i), *contents_[i]));
  }
}

void SectionCache::Clear() {
  for (auto& content : contents_) content.reset();
}

}  // namespace atmhub::panel
