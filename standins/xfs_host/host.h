#pragma once
// The message machinery between clients and a service handler: request
// bookkeeping per connection, the command queue with its one command thread,
// time-outs, cancel, events and unsolicited events. Independent of the
// transport.
//
// Threads: OnOpened/OnLine/OnClosed come from the transport's connection
// threads, which also run the immediate commands (Common.Cancel and what the
// handler routes Immediate) from acknowledge to completion; queued commands
// run on the host's command thread; the status poll and the time-outs of
// queued commands on its timer thread. No host lock is held while the handler
// runs.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "host_options.h"
#include "service_handler.h"
#include "stop_signal.h"
#include "transport.h"

namespace xfs_host {

inline constexpr std::size_t kMaxQueuedCommands = 100;

class Host : public ConnectionSink, public UnsolicitedSink {
 public:
  // `stop` is requested by the host itself when the service cannot start.
  Host(ServiceHandler& handler, StopSignal& stop, HostOptions options = {});
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Starts the command thread: the handler's Startup, then `transport` (its
  // failure ends the service with exit code 1), then the timer thread and the
  // commands. `servingNotice`, when not empty, is written as one line on
  // standard error once the transport takes connections. `metricsService`,
  // when not empty, names the shared metrics block the commands and events
  // are counted in; it is laid out after Startup. Returns at once.
  void Start(Transport& transport, std::string servingNotice = {}, std::string metricsService = {});
  // Stops taking commands, cancels the running one and completes the queued
  // ones as canceled, waits for the running slot and the immediate commands
  // to return, runs the handler's Shutdown on the command thread, then stops
  // the transport. Returns the service's exit code.
  int Shutdown();
  // After Shutdown: whether the transport ever took connections.
  bool Served() const { return serving_; }

  // ConnectionSink
  void OnOpened(const std::shared_ptr<Connection>& connection) override;
  void OnLine(const std::shared_ptr<Connection>& connection, std::string_view line) override;
  void OnLineTooLong(const std::shared_ptr<Connection>& connection) override;
  void OnClosed(const std::shared_ptr<Connection>& connection) override;

  // UnsolicitedSink
  void SendUnsolicited(const std::string& eventName, const nlohmann::json& payload) override;

 private:
  struct Request {
    std::shared_ptr<Connection> connection;
    CommandMessage command;
    std::uint64_t deadline = 0;
    std::chrono::steady_clock::time_point received = std::chrono::steady_clock::now();
  };
  using RequestPtr = std::shared_ptr<Request>;

  void CommandLoop();
  // Polls the handler's status and completes queued commands whose time-out
  // passed while they waited.
  void TimerLoop();
  void ExpireQueuedLocked();
  void RunOne(const RequestPtr& request);
  // Runs an immediate command on the calling connection thread.
  void RunImmediate(const RequestPtr& request);
  void RunCancel(const RequestPtr& request);
  // The completion of `request` to its connection (Capabilities get the
  // interfaces), counted in the service's metrics. Any thread, no lock needed.
  void SendCompletion(const RequestPtr& request, Completion completion) const;
  // Sends the completion and forgets the request. Caller holds mutex_.
  void FinishLocked(const RequestPtr& request, Completion completion);
  void RequestPoll();

  // Adds the interfaces list to a successful Common.Capabilities completion.
  void AddInterfaces(const CommandMessage& command, Completion& completion) const;

  ServiceHandler& handler_;
  StopSignal& stop_;
  const HostOptions options_;
  nlohmann::json interfaces_;  // written once after Startup, before the transport starts
  Transport* transport_ = nullptr;
  std::string servingNotice_;
  std::string metricsService_;
  int exitCode_ = 0;
  bool serving_ = false;  // Startup succeeded

  std::mutex mutex_;
  std::condition_variable commandCv_;
  std::condition_variable timerCv_;      // poll wanted, queue changed, stopping
  std::condition_variable immediateCv_;  // an immediate command returned
  bool stopping_ = false;
  bool pollRequested_ = false;
  int immediateRunning_ = 0;
  std::deque<RequestPtr> queue_;
  RequestPtr running_;
  std::map<std::uint64_t, std::shared_ptr<Connection>> connections_;
  std::map<std::uint64_t, std::set<std::int64_t>> activeIds_;  // queued or running, per connection

  std::thread commandThread_;
  std::thread timerThread_;  // started and joined by the command thread
};

}  // namespace xfs_host
