/*
 * Runs a service's commands for its connected clients. OnLine acknowledges a command, then queues
 * it for the command thread, which runs one at a time, or runs it at once on the calling thread. A
 * timer thread polls the handler and completes queued commands whose deadline has passed. mutex_
 * guards the queue, the running request, the stop flag, the connections and their active ids; it
 * is not held while the handler executes or polls. Start launches the command thread; Shutdown
 * cancels what is left and joins it.
 */
#include "host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "interfaces.h"
#include "os/clock.h"
#include "os/service_manager.h"
#include "payload_reader.h"
#include "running_command.h"
#include "service_metrics.h"
#include "xfs/xfs_results.h"

namespace xfs_host {

namespace {
const char* const kCancelCommand = "Common.Cancel";
const char* const kCapabilitiesCommand = "Common.Capabilities";
}  // namespace

Host::Host(ServiceHandler& handler, StopSignal& stop, HostOptions options)
    : handler_(handler), stop_(stop), options_(options) {
  handler_.Attach(*this);
}

Host::~Host() {
  // After an explicit Shutdown the thread is no longer joinable, so this does nothing.
  if (commandThread_.joinable()) Shutdown();
}

void Host::Start(Transport& transport, std::string servingNotice, std::string metricsService) {
  // Set before the thread starts, as CommandLoop reads these members without the lock. Only a
  // pointer is kept, so the transport must live until Shutdown returns.
  transport_ = &transport;
  servingNotice_ = std::move(servingNotice);
  metricsService_ = std::move(metricsService);
  commandThread_ = std::thread([this] { CommandLoop(); });
}

int Host::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    // OnLine tests the flag under the same lock, so nothing joins the queue once it is emptied
    // here.
    stopping_ = true;
    if (running_) RunningCommand::Instance().Cancel();
    while (!queue_.empty()) {
      auto request = queue_.front();
      queue_.pop_front();
      FinishLocked(request, CompletionForResult(WFS_ERR_CANCELED));
    }
    commandCv_.notify_all();
    timerCv_.notify_all();
  }
  // Joined without the lock, which the command thread needs in order to finish. The transport
  // stops only afterwards, so the running command's completion can still be sent.
  if (commandThread_.joinable()) commandThread_.join();
  if (transport_ && serving_) transport_->Stop();
  transport_ = nullptr;
  return exitCode_;
}

void Host::CommandLoop() {
  const int startup = handler_.Startup();
  if (startup != 0) {
    exitCode_ = startup;
    stop_.Request();
    return;
  }
  // What the service offers may depend on what Startup learnt of its device;
  // it is fixed before the first client can ask.
  std::vector<std::string> commands = handler_.CommandNames();
  // The host runs this command itself, so it is added to the handler's own list.
  commands.push_back(kCancelCommand);
  const std::vector<std::string> events = handler_.EventNames();
  interfaces_ = InterfacesPayload(commands, events, kMaxQueuedCommands);
  if (!metricsService_.empty()) ServiceMetrics::Instance().Open(metricsService_, commands, events);
  std::string error;
  // A stop may have come during Startup. Then the transport is not started and the exit code stays
  // as it was; a transport that fails to start gives 1.
  const bool stopped = [this] {
    std::lock_guard lock(mutex_);
    return stopping_;
  }();
  if (stopped || !transport_->Start(*this, error)) {
    if (!stopped) {
      std::fprintf(stderr, "%s\n", error.c_str());
      exitCode_ = 1;
    }
    handler_.Shutdown();
    stop_.Request();
    return;
  }
  serving_ = true;
  // Clients can connect from here on: a unit of Type=notify counts as started.
  os::NotifyServiceReady();
  if (!servingNotice_.empty()) std::fprintf(stderr, "%s\n", servingNotice_.c_str());
  timerThread_ = std::thread([this] { TimerLoop(); });
  for (;;) {
    RequestPtr request;
    {
      std::unique_lock lock(mutex_);
      commandCv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;  // stopping
      request = queue_.front();
      queue_.pop_front();
      // Changed under the same lock as the queue, so a cancel finds the request either queued or
      // running, never in between.
      running_ = request;
      RunningCommand::Instance().Begin(request->deadline);
    }
    RunOne(request);
    // Polls right after each command, so a status change it caused does not wait for the next
    // interval.
    RequestPoll();
  }
  // The poll and the immediate commands end first, so no status call
  // overlaps the close. No immediate command starts once stopping_ is set.
  timerThread_.join();
  {
    std::unique_lock lock(mutex_);
    immediateCv_.wait(lock, [this] { return immediateRunning_ == 0; });
  }
  handler_.Shutdown();
}

void Host::RunOne(const RequestPtr& request) {
  Completion completion;
  if (DeadlinePassed(request->deadline)) {
    completion = CompletionForResult(WFS_ERR_TIMEOUT);  // its time ran out while it waited
  } else {
    auto connection = request->connection;
    CommandContext context(request->command, [connection](std::string line) { connection->Send(std::move(line)); });
    handler_.Execute(context);
    completion = context.TakeCompletion();
  }
  // Ended and cleared under one lock, so a later cancel cannot hit a command that has already
  // finished.
  std::lock_guard lock(mutex_);
  RunningCommand::Instance().End();
  running_.reset();
  FinishLocked(request, completion);
}

// Runs on the thread that called OnLine, possibly beside a queued command in the handler. OnLine
// has already counted it in immediateRunning_.
void Host::RunImmediate(const RequestPtr& request) {
  if (request->command.name == kCancelCommand) {
    RunCancel(request);
  } else {
    auto& connection = request->connection;
    CommandContext context(request->command, [&connection](std::string line) { connection->Send(std::move(line)); });
    handler_.Execute(context);
    // Not registered as active: the connection's thread sends nothing else
    // before this completion.
    SendCompletion(request, context.TakeCompletion());
  }
  std::lock_guard lock(mutex_);
  // The last one wakes CommandLoop, which waits for 0 before it shuts the handler down.
  if (--immediateRunning_ == 0) immediateCv_.notify_all();
}

void Host::TimerLoop() {
  const auto interval = std::chrono::milliseconds(handler_.PollIntervalMs());
  auto nextPoll = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (stopping_) return;
        ExpireQueuedLocked();
        const auto now = std::chrono::steady_clock::now();
        // An interval of 0 means no regular polls, only requested ones.
        if (pollRequested_ || (interval.count() > 0 && now >= nextPoll)) break;
        // Wake for the next poll or the first queued deadline, whichever
        // comes first; a new command or a poll request wakes it earlier.
        auto wakeAt = interval.count() > 0 ? nextPoll : std::chrono::steady_clock::time_point::max();
        const std::uint64_t nowMs = os::NowMs();
        for (const auto& request : queue_) {
          if (request->deadline == 0) continue;
          // The extra millisecond puts the wake-up past the deadline: with a deadline of 1500 and
          // a clock of 1200 it waits 301 ms.
          const auto left = std::chrono::milliseconds(request->deadline > nowMs ? request->deadline - nowMs + 1 : 0);
          wakeAt = std::min(wakeAt, now + left);
        }
        if (wakeAt == std::chrono::steady_clock::time_point::max()) {
          timerCv_.wait(lock);
        } else {
          timerCv_.wait_until(lock, wakeAt);
        }
      }
      // Cleared before the poll, so a request made during it leads to another one.
      pollRequested_ = false;
    }
    // Requested polls move the schedule as well: with an interval of 500 ms, one at 300 puts the
    // next regular poll at 800 instead of 500.
    if (interval.count() > 0) nextPoll = std::chrono::steady_clock::now() + interval;
    handler_.Poll();
  }
}

// The caller holds mutex_.
void Host::ExpireQueuedLocked() {
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (DeadlinePassed((*it)->deadline)) {
      // Copied first, since the erase destroys the queue's own pointer.
      const RequestPtr request = *it;
      it = queue_.erase(it);
      FinishLocked(request, CompletionForResult(WFS_ERR_TIMEOUT));  // its time ran out while it waited
    } else {
      ++it;
    }
  }
}

void Host::AddInterfaces(const CommandMessage& command, Completion& completion) const {
  if (command.name != kCapabilitiesCommand || completion.completionCode != "success") return;
  if (!completion.payload.is_object()) completion.payload = nlohmann::json::object();
  // Read without a lock: it is written once, before the transport starts.
  completion.payload["interfaces"] = interfaces_;
}

void Host::RunCancel(const RequestPtr& cancel) {
  PayloadReader reader(cancel->command.payload);
  std::set<std::int64_t> ids;
  const auto* list = reader.Array("requestIds");
  if (list) {
    for (const auto& id : *list) {
      if (!id.is_number_integer() || id.get<std::int64_t>() <= 0) {
        // One bad entry refuses the whole cancel, before any command is touched.
        reader.Fail("requestIds must hold positive integers");
        break;
      }
      ids.insert(id.get<std::int64_t>());
    }
  }
  std::lock_guard lock(mutex_);
  if (!reader.ok()) {
    FinishLocked(cancel, FrameworkCompletion("invalidData", reader.error()));
    return;
  }
  const auto connectionId = cancel->connection->Id();
  auto matches = [&](const RequestPtr& r) {
    // Request ids belong to a connection, so equal ids of other clients are left alone. Without a
    // list everything of this connection matches; an empty list matches nothing and ends in
    // noMatchingRequestIDs.
    return r->connection->Id() == connectionId && (list == nullptr || ids.count(r->command.requestId) > 0);
  };
  std::vector<RequestPtr> cancelled;
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (matches(*it)) {
      cancelled.push_back(*it);
      it = queue_.erase(it);
    } else {
      ++it;
    }
  }
  const bool runningMatches = running_ && matches(running_);
  if (runningMatches) RunningCommand::Instance().Cancel();
  if (list != nullptr && cancelled.empty() && !runningMatches) {
    FinishLocked(cancel, CommandErrorCompletion("noMatchingRequestIDs", "no queued or running command has these requestIds"));
  } else {
    FinishLocked(cancel, Completion{});
  }
  // The cancel's own completion goes first; the running command completes
  // when its slot returns.
  for (const auto& r : cancelled) FinishLocked(r, CompletionForResult(WFS_ERR_CANCELED));
}

void Host::SendCompletion(const RequestPtr& request, Completion completion) const {
  AddInterfaces(request->command, completion);
  request->connection->Send(CompletionLine(request->command, completion));
  ServiceMetrics::Instance().Completed(request->command.name, completion.completionCode, request->received);
}

// The caller holds mutex_. The request id is free for reuse afterwards. find, unlike [], does not
// bring back the entry of a closed connection.
void Host::FinishLocked(const RequestPtr& request, Completion completion) {
  SendCompletion(request, std::move(completion));
  const auto it = activeIds_.find(request->connection->Id());
  if (it != activeIds_.end()) it->second.erase(request->command.requestId);
}

void Host::RequestPoll() {
  std::lock_guard lock(mutex_);
  pollRequested_ = true;
  timerCv_.notify_all();
}

void Host::OnOpened(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  connections_[connection->Id()] = connection;
  activeIds_[connection->Id()];
}

void Host::OnLine(const std::shared_ptr<Connection>& connection, std::string_view line) {
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;  // blank line
  auto request = std::make_shared<Request>();
  request->connection = connection;
  const AckStatus status = ParseCommand(line, request->command);
  if (status != AckStatus::Accepted) {
    // A refused message gets only this acknowledgement and no completion.
    connection->Send(AcknowledgeLine(request->command, status));
    return;
  }
  const auto& command = request->command;
  const CommandRoute route = command.name == kCancelCommand ? CommandRoute::Immediate : handler_.Route(command.name);
  {
    // Held from the id check to the queueing. The command thread cannot take the request before it
    // is released, so the acknowledgement goes out ahead of the completion.
    std::lock_guard lock(mutex_);
    auto& ids = activeIds_[connection->Id()];
    if (ids.count(command.requestId) > 0) {
      connection->Send(AcknowledgeLine(command, AckStatus::InvalidRequestId));
      return;
    }
    // Immediate commands skip this limit, so a cancel still gets through when the queue is full.
    if (route == CommandRoute::Queued && queue_.size() >= kMaxQueuedCommands) {
      connection->Send(AcknowledgeLine(command, AckStatus::TooManyRequests));
      return;
    }
    // From here on the command counts as accepted, so later refusals are sent as completions.
    connection->Send(AcknowledgeLine(command, AckStatus::Accepted));
    if (stopping_) {
      connection->Send(CompletionLine(command, FrameworkCompletion("canceled", "the service is stopping")));
      return;
    }
    if (route == CommandRoute::Unknown) {
      connection->Send(
          CompletionLine(command, FrameworkCompletion("invalidCommand", "this service does not know " + command.name)));
      return;
    }
    if (const auto refused = CheckVersion(command)) {
      connection->Send(CompletionLine(command, *refused));
      return;
    }
    if (route == CommandRoute::Queued) {
      // The time-out runs from arrival, so waiting in the queue uses it up.
      request->deadline = DeadlineFromNow(command.timeoutMs);
      ids.insert(command.requestId);
      queue_.push_back(request);
      commandCv_.notify_all();
      // The timer may be asleep until a later moment and must work out its wake-up again.
      if (request->deadline != 0) timerCv_.notify_all();
      return;
    }
    // Counted under the lock that showed stopping_ unset, so CommandLoop cannot miss it while
    // ending.
    ++immediateRunning_;
  }
  RunImmediate(request);
}

void Host::OnLineTooLong(const std::shared_ptr<Connection>& connection) {
  // Nothing of the message can be trusted, not even its requestId.
  connection->Send(AcknowledgeLine(CommandMessage{}, AckStatus::InvalidMessage));
}

void Host::OnClosed(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  const auto id = connection->Id();
  // Dropped without a completion, as its receiver is gone. A running command is only cancelled and
  // ends through RunOne.
  std::erase_if(queue_, [id](const RequestPtr& r) { return r->connection->Id() == id; });
  if (running_ && running_->connection->Id() == id) RunningCommand::Instance().Cancel();
  connections_.erase(id);
  activeIds_.erase(id);
}

void Host::SendUnsolicited(const std::string& eventName, const nlohmann::json& payload) {
  const std::string line = UnsolicitedLine(eventName, payload, options_.unsolicitedForm);
  ServiceMetrics::Instance().Unsolicited(eventName);
  // Taken here, so a caller must not already hold mutex_.
  std::lock_guard lock(mutex_);
  for (auto& [id, connection] : connections_) connection->Send(line);
}

}  // namespace xfs_host
