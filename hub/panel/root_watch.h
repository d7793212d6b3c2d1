#pragma once
// Watches the device root with inotify for the files behind the panel's
// sections (devices/, ATM/Trace/, xfs/, winmsg/, the root itself) and
// reports which sections may have changed. Nothing is polled: an idle
// machine costs nothing. Server thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "panel/panel_sections.h"
#include "server/server_types.h"

namespace atmhub::panel {

class RootWatch {
 public:
  using Listener = std::function<void(Sections)>;
  RootWatch(asio::io_context& io, Listener listener);
  ~RootWatch();
  RootWatch(const RootWatch&) = delete;
  RootWatch& operator=(const RootWatch&) = delete;

  // Starts watching; false when inotify is not available.
  bool Start();
  void Stop();

 private:
  void AddMissingWatches();
  void Read();
  void OnEvents(std::size_t bytes);

  asio::posix::stream_descriptor stream_;
  Listener listener_;
  int fd_ = -1;
  std::uint64_t generation_ = 0;  // moves on at every Stop
  std::map<int, std::string> folders_;  // watch descriptor -> folder
  alignas(8) std::array<char, 16384> buffer_{};
};

}  // namespace atmhub::panel
