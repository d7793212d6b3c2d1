#include "line_splitter.h"

namespace xfs_host {

void LineSplitter::Feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine,
                        const std::function<void()>& onTooLong) {
  while (!bytes.empty()) {
    const auto newline = bytes.find('\n');
    const auto take = newline == std::string_view::npos ? bytes.size() : newline;
    if (!skipping_ && pending_.size() + take > max_) {
      skipping_ = true;
      std::string().swap(pending_);  // give the memory back, not only the length
      if (onTooLong) onTooLong();
    }
    if (!skipping_) pending_.append(bytes.substr(0, take));
    if (newline == std::string_view::npos) break;
    bytes.remove_prefix(newline + 1);
    if (skipping_) {
      skipping_ = false;
      continue;
    }
    std::string line;
    line.swap(pending_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    onLine(line);
  }
}

}  // namespace xfs_host
