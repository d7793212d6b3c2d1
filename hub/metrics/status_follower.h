#pragma once
// Follows one service's status from the hub: a local connection to the
// service's endpoint that asks Common.Status once and then takes the
// service's Common.StatusChangedEvent events, so the device state (and a card
// reader's media and chip power) is current without asking again. Started by
// the first scrape that names the service; a connection that fails or ends
// is opened again by the next scrape. Server thread only; never blocks.
#include <memory>
#include <string>

#include "server/server_types.h"

namespace atmhub::metrics {

// What the hub knows of a service now. A state is "" until the service told
// it (or when it named a value outside the known set).
struct ServiceView {
  bool answering = false;  // connected, and Common.Status completed
  std::string device;
  std::string media;
  std::string chipPower;
};

class StatusFollower : public std::enable_shared_from_this<StatusFollower> {
 public:
  StatusFollower(asio::io_context& io, std::string service);

  // Connects when not connected (one attempt that never waits); otherwise
  // nothing.
  void Start();
  // Closes the connection and forgets what it told; pending handlers end
  // without effect.
  void Stop();
  const ServiceView& view() const { return view_; }

  // Applies one line from the service: the completion of its Common.Status
  // (the whole state) or a Common.StatusChangedEvent (what changed).
  // Anything else is ignored. Public for the tests.
  void OnLine(std::string_view line);

 private:
  struct Run;
  // Sends the first Common.Status and starts reading its answer and the
  // status events.
  void AskStatus(const std::shared_ptr<Run>& run);
  void ReadLines(const std::shared_ptr<Run>& run);

  asio::io_context& io_;
  std::string service_;
  std::shared_ptr<Run> run_;  // null while not connected
  ServiceView view_;
};

// The values each state may take, in the order the metrics list them.
const std::vector<std::string_view>& DeviceStates();
const std::vector<std::string_view>& MediaStates();
const std::vector<std::string_view>& ChipPowerStates();

}  // namespace atmhub::metrics
