#pragma once
// Which services of the device root answer on their local endpoints
// (xfs/<name>.sock), and who wants to hear when that changes. While anyone
// listens, the endpoints are probed once a second, without blocking. Server
// thread only.
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "server/server_types.h"

namespace atmhub {

// The sorted names of the services that accept a connection now. A
// service whose listen queue is full (stopped, or too busy to take its
// connections) is not answering and left out. Never blocks.
std::vector<std::string> RunningServices();

class ServiceListener {
 public:
  virtual ~ServiceListener() = default;
  virtual void ServicesChanged(const std::vector<std::string>& running) = 0;
};

class ServiceWatch {
 public:
  ServiceWatch(asio::io_context& io, std::chrono::milliseconds interval);

  // Probes the endpoints now and returns the running services; tells the
  // listeners when that differs from the last probe.
  std::vector<std::string> Refresh();
  // Held weakly; a listener that is gone is forgotten.
  void Subscribe(std::weak_ptr<ServiceListener> listener);
  void Stop();

 private:
  void Schedule();

  asio::steady_timer timer_;
  std::chrono::milliseconds interval_;
  std::vector<std::string> known_;
  std::list<std::weak_ptr<ServiceListener>> listeners_;
  bool scheduled_ = false;
  bool stopped_ = false;
};

}  // namespace atmhub
