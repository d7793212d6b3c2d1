/*
 * Finds the running services by connecting to each endpoint and tells listeners when the list
 * changes. Subscribe starts a timer that calls Refresh and rearms itself until no listener is left
 * or Stop is called.
 */
#include "xfs4iot/service_watch.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "xfs_host/endpoint.h"
#include "server/local_connect.h"
#include "os/device_root.h"

namespace atmhub {

std::vector<std::string> RunningServices() {
  std::vector<std::string> names;
  for (auto& name : xfs_host::EndpointNames()) {
    LocalConnectResult result;
    const int fd = TryConnectLocal(xfs_host::EndpointPath(name), result);
    if (fd < 0) continue;
    ::close(fd);
    names.push_back(std::move(name));
  }
  return names;
}

ServiceWatch::ServiceWatch(asio::io_context& io, std::chrono::milliseconds interval)
    : timer_(io), interval_(interval) {}

std::vector<std::string> ServiceWatch::Refresh() {
  auto running = RunningServices();
  if (running != known_) {
    // Updated before the calls, and the loop runs over a copy, so a listener may subscribe others
    // or refresh again.
    known_ = running;
    listeners_.remove_if([](const std::weak_ptr<ServiceListener>& l) { return l.expired(); });
    auto listeners = listeners_;
    for (auto& weak : listeners) {
      if (auto listener = weak.lock()) listener->ServicesChanged(known_);
    }
  }
  return running;
}

void ServiceWatch::Subscribe(std::weak_ptr<ServiceListener> listener) {
  // The first listener starts from the present list, so older changes are not reported to it as
  // news.
  if (listeners_.empty()) known_ = RunningServices();
  listeners_.push_back(std::move(listener));
  Schedule();
}

void ServiceWatch::Schedule() {
  // One pending wait serves all listeners, however many subscribe.
  if (scheduled_ || stopped_) return;
  scheduled_ = true;
  timer_.expires_after(interval_);
  timer_.async_wait([this](error_code error) {
    scheduled_ = false;
    if (error || stopped_) return;
    listeners_.remove_if([](const std::weak_ptr<ServiceListener>& l) { return l.expired(); });
    if (listeners_.empty()) return;
    Refresh();
    Schedule();
  });
}

void ServiceWatch::Stop() {
  stopped_ = true;
  timer_.cancel();
}

}  // namespace atmhub
