#pragma once
// Counts every command completion and unsolicited event of the running
// service into its shared metrics block (metrics_block.h), whichever client
// the command came from. One per process: the message host calls it at its
// completion and event points; it does nothing until Open.
//
// Open runs once per run of the service, on the host's command thread after
// the handler's Startup (what a service offers may depend on its device) and
// before the transport takes connections; a later run's Open comes after the
// earlier run's host has shut down. Completed and Unsolicited are safe from
// any thread while the host runs and never block (one atomic add per counter,
// no lock); before Open has ended they count nothing.
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "metrics_block.h"
#include "os/shared_block.h"

namespace xfs_host {

class ServiceMetrics {
 public:
  static ServiceMetrics& Instance();

  // Lays out the block of `service` for these command and event names
  // (names beyond the block's room, or too long for it, are not counted).
  // False when the block cannot be opened; the service runs on uncounted.
  bool Open(std::string_view service, const std::vector<std::string>& commands,
            const std::vector<std::string>& events);

  // One completion of `command` with `completionCode`, received at `received`.
  // Names the service does not know are not counted (they would make the
  // label values unbounded).
  void Completed(const std::string& command, std::string_view completionCode,
                 std::chrono::steady_clock::time_point received);
  // One unsolicited event sent to the clients.
  void Unsolicited(const std::string& event);

 private:
  os::SharedBlock shared_;
  std::atomic<metrics::Block*> block_{nullptr};
  std::unordered_map<std::string, std::size_t> commandIndex_;
  std::unordered_map<std::string, std::size_t> eventIndex_;
};

}  // namespace xfs_host
