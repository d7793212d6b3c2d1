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
    if (newline == std::string_view::npos) {
      if (!skipping_) pending_.append(bytes);
      break;
    }
    if (skipping_) {
      skipping_ = false;
      bytes.remove_prefix(newline + 1);
      continue;
    }
    // A line that arrived whole is handed over where it lies; only one that
    // came in pieces is put together first.
    std::string_view line = bytes.substr(0, take);
    if (!pending_.empty()) {
      pending_.append(line);
      line = pending_;
    }
    bytes.remove_prefix(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    onLine(line);
    pending_.clear();
    // A long line's room is given back; a usual one's is kept for the next.
    if (pending_.capacity() > kKeptRoomBytes) std::string().swap(pending_);
  }
}

}  // namespace xfs_host
