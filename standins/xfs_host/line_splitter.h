#pragma once
// Splits a byte stream into newline-terminated lines, skipping lines longer
// than a limit. One object per stream; not thread-safe.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace xfs_host {

// The usual limit of one message on the network is 2 MiB; a message that
// passes there must pass here too.
inline constexpr std::size_t kMaxLineBytes = 2 * 1024 * 1024;

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t maxLineBytes = kMaxLineBytes) : max_(maxLineBytes) {}

  // Appends bytes and calls onLine for each complete line (without the "\n"
  // and a trailing "\r"). The view is valid during the call only; a line
  // that arrived whole in `bytes` is not copied. onLine must not feed this
  // splitter. A line longer than the limit is never buffered: onTooLong
  // (when given) is called once, as soon as the line passes the limit, and
  // its bytes are dropped up to and including its newline, so the stream
  // stays usable for the lines after it.
  void Feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine,
            const std::function<void()>& onTooLong = nullptr);

 private:
  // Room for a line that came in pieces, kept after it is handed over.
  static constexpr std::size_t kKeptRoomBytes = 64 * 1024;

  std::size_t max_;
  std::string pending_;
  bool skipping_ = false;  // inside a line that passed the limit
};

}  // namespace xfs_host
