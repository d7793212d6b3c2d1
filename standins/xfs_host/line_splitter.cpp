#include "line_splitter.h"

namespace xfs_host {

bool LineSplitter::Feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine) {
  if (failed_) return false;
  while (!bytes.empty()) {
    const auto newline = bytes.find('\n');
    const auto take = newline == std::string_view::npos ? bytes.size() : newline;
    if (pending_.size() + take > max_) {
      failed_ = true;
      pending_.clear();
      return false;
    }
    pending_.append(bytes.substr(0, take));
    if (newline == std::string_view::npos) break;
    bytes.remove_prefix(newline + 1);
    std::string line;
    line.swap(pending_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    onLine(line);
  }
  return true;
}

}  // namespace xfs_host
