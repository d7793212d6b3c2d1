#pragma once
// Reads newline-terminated lines from a stream socket: each read hands every
// whole line that arrived to the caller, and the part of a line still on its
// way waits for the next read. One object per connection; server thread
// only.
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "xfs_host/line_splitter.h"
#include "server/server_types.h"

namespace atmhub {

class LineReader {
 public:
  explicit LineReader(std::size_t maxLineBytes) : splitter_(maxLineBytes) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Starts one read on `stream`. When it completes, `onLine(std::string_view)`
  // runs for each whole line (without its "\n" or a "\r" before it), then
  // `done(error_code)` runs once: with the stream's error, with
  // asio::error::message_size when a line passed the limit (the connection
  // is then of no use), or with no error for the caller to read again.
  // The caller keeps this reader and `stream` alive until `done` has run,
  // typically by holding its owner in both handlers.
  template <class Stream, class OnLine, class Done>
  void ReadSome(Stream& stream, OnLine onLine, Done done) {
    stream.async_read_some(asio::buffer(buffer_), [this, onLine = std::move(onLine), done = std::move(done)](
                                                      error_code error, std::size_t bytes) mutable {
      if (!error) {
        bool tooLong = false;
        splitter_.Feed(std::string_view(buffer_.data(), bytes), onLine, [&tooLong] { tooLong = true; });
        if (tooLong) error = asio::error::message_size;
      }
      done(error);
    });
  }

 private:
  xfs_host::LineSplitter splitter_;
  std::array<char, 16 * 1024> buffer_;
};

}  // namespace atmhub
