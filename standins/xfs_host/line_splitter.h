#pragma once
// Splits a byte stream into newline-terminated lines, refusing lines longer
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
  // and a trailing "\r"). Returns false once a line, complete or not, is
  // longer than the limit; the splitter is then unusable.
  bool Feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine);

 private:
  std::size_t max_;
  std::string pending_;
  bool failed_ = false;
};

}  // namespace xfs_host
