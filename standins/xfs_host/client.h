#pragma once
// A client connection to a service endpoint: sends lines, reads lines with a
// time-out. Used from one thread at a time.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>

#include "line_splitter.h"

namespace xfs_host {

class Client {
 public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects to the endpoint at `path`, dropping whatever an earlier
  // connection left unread; false with the reason in error().
  bool Connect(const std::filesystem::path& path);
  // Sends `line` and a newline, whole. False when the connection failed.
  bool Send(const std::string& line);
  // Waits up to timeoutMs real milliseconds (negative: forever) for the next
  // line. False on time-out, or when the service closed the connection
  // (closed() then tells which).
  bool ReadLine(std::string& line, int timeoutMs);
  void Close();
  bool closed() const { return closed_; }
  const std::string& error() const { return error_; }

 private:
  // A client takes the service's lines whatever their length.
  static constexpr std::size_t kNoLineLimit = SIZE_MAX;

  int fd_ = -1;
  bool closed_ = false;
  std::string error_;
  LineSplitter splitter_{kNoLineLimit};
  std::deque<std::string> lines_;
};

}  // namespace xfs_host
