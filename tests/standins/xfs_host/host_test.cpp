// The host driven through its socket endpoint with a small fake service
// handler: message flow, negative acknowledges, queue order, information
// commands during a long command, time-outs, cancel, disconnect and stop.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "command_line.h"
#include "endpoint.h"
#include "message_versions.h"
#include "host.h"
#include "metrics_block.h"
#include "os/registry.h"
#include "process_stats/process_stats.h"
#include "running_command.h"
#include "test_root.h"
#include "unix_socket_transport.h"
#include "xfs/xfs_results.h"
#include "xfs_test_client.h"

namespace {

using nlohmann::json;
using testing_support::CompletionOf;
using testing_support::RequestIdOf;
using testing_support::TypeOf;
using testing_support::XfsTestClient;
using xfs_host::CommandContext;
using xfs_host::CommandRoute;

// Test.Wait waits until released, cancelled or timed out; Test.Echo sends one
// event and completes with its payload; Common.Status counts its calls.
class FakeHandler : public xfs_host::ServiceHandler {
 public:
  // Decides where the host runs a command. Immediate commands are answered while a queued one is
  // running, queued ones run one after the other, and Unknown leads to invalidCommand.
  // Common.Cancel isn't named here because the host handles it itself.
  CommandRoute Route(const std::string& name) const override {
    if (name == "Common.Status" || name == "Common.Capabilities") return CommandRoute::Immediate;
    if (name == "Test.Wait" || name == "Test.Echo") return CommandRoute::Queued;
    return CommandRoute::Unknown;
  }
  // The host groups these names by the part before the dot to build the interfaces list and adds
  // Common.Cancel on its own.
  std::vector<std::string> CommandNames() const override {
    return {"Common.Status", "Common.Capabilities", "Test.Wait", "Test.Echo"};
  }
  std::vector<std::string> EventNames() const override { return {"Test.ProgressEvent"}; }

  // Can run on two threads at once, since a status request is answered during a Test.Wait. That is
  // why the call counter is atomic and the log has a lock.
  void Execute(CommandContext& context) override {
    if (context.name() == "Common.Status") {
      context.CompleteResult(WFS_SUCCESS, {{"calls", ++statusCalls}});
      return;
    }
    // Gives just the service's own part. The host adds the interfaces list to this payload.
    if (context.name() == "Common.Capabilities") return context.CompleteResult(WFS_SUCCESS, {{"test", {{"ready", true}}}});
    // A command without a tag is logged as "start " with the trailing space, and the tests that
    // wait for it spell it that way. Immediate commands have returned by here and leave no entry.
    Log("start " + context.payload().value("tag", ""));
    if (context.name() == "Test.Echo") {
      context.SendEvent("Test.ProgressEvent", {{"step", 1}});
      context.CompleteResult(WFS_SUCCESS, context.payload());
    } else {
      // The host's state of the command now on the command thread. A long command has to ask it
      // again and again, because nothing interrupts it from outside.
      const auto& running = xfs_host::RunningCommand::Instance();
      for (;;) {
        // Time-out and cancel are looked at before release, so a command that was already
        // cancelled reports that even if the test releases it in the same moment.
        if (running.TimedOut()) return context.CompleteResult(WFS_ERR_TIMEOUT);
        if (running.Cancelled()) return context.CompleteResult(WFS_ERR_CANCELED);
        if (release) return context.CompleteResult(WFS_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }

  // Remembers its thread so that Shutdown, and one test's CommandNames, can refer to it.
  int Startup() override {
    startupThread = std::this_thread::get_id();
    return startupResult;
  }

  void Shutdown() override {
    Log("shutdown");
    // Startup and Shutdown must run on the same thread, so this compares with the id kept at
    // startup instead of any fixed thread.
    shutdownOnCommandThread = std::this_thread::get_id() == startupThread;
  }

  // The sink stays the host's. The tests use it to send unsolicited events from outside a command,
  // so the host must have called this first.
  void Attach(xfs_host::UnsolicitedSink& s) override { sink = &s; }

  void Log(const std::string& entry) {
    std::lock_guard lock(mutex);
    log.push_back(entry);
  }
  // Copies the entries under the lock, which lets WaitForLog and the tests read them while
  // commands go on.
  std::vector<std::string> Log() {
    std::lock_guard lock(mutex);
    return log;
  }
  // Looks every 5 ms for up to ten seconds, 2000 times 5 ms. The whole entry must match: "start "
  // doesn't find "start wait".
  bool WaitForLog(const std::string& entry) {
    for (int i = 0; i < 2000; ++i) {
      for (const auto& e : Log()) {
        if (e == entry) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Stays set once a test sets it, so a later Test.Wait then completes at once with success.
  std::atomic<bool> release{false};
  std::atomic<int> statusCalls{0};
  int startupResult = 0;
  std::thread::id startupThread;
  bool shutdownOnCommandThread = false;
  xfs_host::UnsolicitedSink* sink = nullptr;
  std::mutex mutex;
  std::vector<std::string> log;
};

// Runs a complete host with its socket in the test process, with one client already connected.
// Tests reach the service side through handler and the client side through client.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.Start(transport);
    ASSERT_TRUE(client.Connect("HostTest"));
  }
  void TearDown() override {
    // Frees a Test.Wait that is still running, so the stop ends quickly. One test has shut the
    // host down itself by now, so a second Shutdown has to be harmless.
    handler.release = true;
    host.Shutdown();
  }

  // Sends a command and checks that it was accepted.
  void SendAccepted(XfsTestClient& c, const std::string& name, std::int64_t id, const json& payload = json::object(),
                    std::uint64_t timeoutMs = 0) {
    ASSERT_TRUE(c.SendCommand(name, id, payload, timeoutMs));
    // Takes the very next message, so nothing else may be pending on the connection. This also
    // checks that the acknowledge comes before the command's events and completion.
    auto ack = c.Next();
    ASSERT_TRUE(ack);
    EXPECT_EQ(TypeOf(*ack), "acknowledge");
    EXPECT_EQ(RequestIdOf(*ack), id);
    // A status in the header is what makes an acknowledge negative. An accepted command has none.
    EXPECT_FALSE((*ack)["header"].contains("status")) << ack->dump();
  }

  testing_support::TestRoot root;
  xfs_host::StopSignal stop;
  FakeHandler handler;
  // Holds on to the handler and the stop signal above. Members are destroyed in reverse order, so
  // both must stay declared before it.
  xfs_host::Host host{handler, stop};
  xfs_host::UnixSocketTransport transport{xfs_host::EndpointPath("HostTest")};
  XfsTestClient client;
};

TEST_F(HostTest, CommandIsAcknowledgedThenSendsEventsThenCompletes) {
  ASSERT_TRUE(client.SendCommand("Test.Echo", 7, {{"tag", "x"}}));
  const auto messages = client.UntilCompletion(7);
  // Exactly three: the acknowledge, one event and the completion. A repeated or extra message
  // would fail here.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(TypeOf(messages[0]), "acknowledge");
  EXPECT_EQ(messages[0]["header"]["name"], "Test.Echo");
  EXPECT_EQ(TypeOf(messages[1]), "event");
  EXPECT_EQ(messages[1]["header"]["name"], "Test.ProgressEvent");
  EXPECT_EQ(RequestIdOf(messages[1]), 7);
  EXPECT_EQ(messages[1]["payload"]["step"], 1);
  EXPECT_EQ(TypeOf(messages[2]), "completion");
  EXPECT_EQ(messages[2]["header"]["completionCode"], "success");
  // The description is for failures and is left out on success.
  EXPECT_FALSE(messages[2]["header"].contains("errorDescription"));
  EXPECT_EQ(messages[2]["payload"]["tag"], "x");
}

// Sends broken lines one after another on the same connection. Each must get one negative
// acknowledge, and the connection must stay usable for the next.
TEST_F(HostTest, BadLinesGetANegativeAcknowledgeAndNothingElse) {
  // A request id that is absent makes the message invalid, whereas one that is present but not a
  // positive integer (0, -3, "4", 1.5) gets invalidRequestID. The 100 nested arrays are valid JSON
  // and are refused for their depth, and the million brackets must not exhaust the stack. Text
  // that isn't valid UTF-8 is refused in the name and in the payload alike.
  const struct {
    std::string line;
    std::string status;
  } cases[] = {
      {"not json", "invalidMessage"},
      {"[1,2]", "invalidMessage"},
      {R"({"payload":{}})", "invalidMessage"},
      {R"({"header":{"type":"completion","name":"Test.Echo","requestId":1,"version":"2.0"}})", "invalidMessage"},
      {R"({"header":{"type":"command","requestId":1,"version":"2.0"}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":"Test.Echo","version":"2.0"}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":"Test.Echo","requestId":1}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":"Test.Echo","requestId":1,"version":"4"}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":"Test.Echo","requestId":1,"version":2.0}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":"Test.Echo","requestId":1,"version":"2.0","timeout":-5}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":"Test.Echo","requestId":1,"version":"2.0"},"payload":[1]})", "invalidMessage"},
      {std::string(R"({"header":{"type":"command","name":"Test.Echo","requestId":1,"version":"2.0"},"payload":{"a":)") +
           std::string(100, '[') + std::string(100, ']') + "}}",
       "invalidMessage"},
      {"{\"header\":{\"type\":\"command\",\"name\":\"Test.\xff\xfe\",\"requestId\":1,\"version\":\"2.0\"}}",
       "invalidMessage"},
      {"{\"header\":{\"type\":\"command\",\"name\":\"Test.Echo\",\"requestId\":1,\"version\":\"2.0\"},"
       "\"payload\":{\"tag\":\"\xc3\x28\xed\xa0\x80\"}}",
       "invalidMessage"},
      {std::string(1000000, '[') + std::string(1000000, ']'), "invalidMessage"},
      // Names that are not "Interface.Command".
      {R"({"header":{"type":"command","name":"Status","requestId":1,"version":"2.0"}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":"Common.Status.X","requestId":1,"version":"2.0"}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":".","requestId":1,"version":"2.0"}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":"Test.","requestId":1,"version":"2.0"}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":".Echo","requestId":1,"version":"2.0"}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":"Test.Ec ho","requestId":1,"version":"2.0"}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":"Test.Echo\u0007","requestId":1,"version":"2.0"}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":"Test.1Echo","requestId":1,"version":"2.0"}})", "invalidMessage"},
      {R"({"header":{"type":"command","name":"Test.Echo","requestId":0,"version":"2.0"}})", "invalidRequestID"},
      {R"({"header":{"type":"command","name":"Test.Echo","requestId":-3,"version":"2.0"}})", "invalidRequestID"},
      {R"({"header":{"type":"command","name":"Test.Echo","requestId":"4","version":"2.0"}})", "invalidRequestID"},
      {R"({"header":{"type":"command","name":"Test.Echo","requestId":1.5,"version":"2.0"}})", "invalidRequestID"},
  };
  for (const auto& c : cases) {
    // Shortened because one of the lines is two million characters long.
    SCOPED_TRACE(c.line.substr(0, 120));
    ASSERT_TRUE(client.SendLine(c.line));
    auto ack = client.Next();
    ASSERT_TRUE(ack);
    EXPECT_EQ(TypeOf(*ack), "acknowledge");
    EXPECT_EQ((*ack)["header"].value("status", ""), c.status);
  }
  // Nothing was queued: the next message belongs to a good command.
  ASSERT_TRUE(client.SendCommand("Test.Echo", 9));
  const auto messages = client.UntilCompletion(9);
  // Acknowledge, event and completion of request 9 and nothing before them, so none of the bad
  // lines produced a late answer.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(RequestIdOf(messages[0]), 9);
  EXPECT_EQ(messages[2]["header"]["completionCode"], "success");
}

TEST_F(HostTest, AnotherMajorVersionIsAcknowledgedThenCompletesUnsupportedCommandWithoutRunning) {
  // The minor number doesn't matter: 2.7 and 2.1 run on a service that lists 2.0. Another major
  // number is refused even for Common.Cancel. For a name nobody knows, invalidCommand wins over
  // the wrong version.
  const struct {
    const char* name;
    const char* version;
    const char* completionCode;
  } cases[] = {
      {"Test.Echo", "2.7", "success"},
      {"Test.Echo", "3.0", "unsupportedCommand"},
      {"Common.Status", "2.1", "success"},
      {"Common.Status", "3.0", "unsupportedCommand"},
      {"Common.Cancel", "1.0", "unsupportedCommand"},
      {"Test.Nothing", "9.0", "invalidCommand"},
  };
  // Raised before each use, so the cases take the ids 21 to 26.
  std::int64_t id = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.version);
    ASSERT_TRUE(client.SendLine(xfs_host::CommandLine(c.name, ++id, json::object(), 0, c.version)));
    const auto messages = client.UntilCompletion(id);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(TypeOf(messages.front()), "acknowledge");
    EXPECT_FALSE(messages.front()["header"].contains("status"));
    const json& completion = messages.back()["header"];
    EXPECT_EQ(completion["completionCode"], c.completionCode);
    if (std::string(c.completionCode) == "unsupportedCommand") {
      EXPECT_EQ(messages.size(), 2u);  // no event: it never ran
      // The refusal has to tell the client which version would have worked, so the expected text
      // is taken from the same table the host uses.
      const std::string accepted(xfs_host::CurrentCommandVersions(c.name).command);
      EXPECT_NE(completion.value("errorDescription", "").find("accepted versions: " + accepted), std::string::npos)
          << completion.dump();
    }
  }
  EXPECT_EQ(handler.Log(), std::vector<std::string>{"start "});  // only the 2.7 echo ran
  // One of the two status requests was refused for its version and must not reach the handler.
  EXPECT_EQ(handler.statusCalls, 1);
}

TEST_F(HostTest, CapabilitiesListEveryInterfaceOfTheServiceAfterItsOwnPart) {
  SendAccepted(client, "Common.Capabilities", 5);
  const auto completion = client.Next();
  ASSERT_TRUE(completion);
  // The completion has its own version, separate from the command's: the list below offers the
  // command at 2.0.
  EXPECT_EQ((*completion)["header"]["version"], "3.0");
  const json& payload = (*completion)["payload"];
  EXPECT_EQ(payload["test"], json({{"ready", true}}));
  // Common.Cancel appears although the handler doesn't name it. An interface without events shows
  // an empty object instead of leaving the field out.
  const json common = {{"name", "Common"},
                       {"commands",
                        {{"Common.Status", {{"versions", {"2.0"}}}},
                         {"Common.Capabilities", {{"versions", {"2.0"}}}},
                         {"Common.Cancel", {{"versions", {"2.0"}}}}}},
                       {"events", json::object()},
                       {"maximumRequests", xfs_host::kMaxQueuedCommands}};
  const json test = {{"name", "Test"},
                     {"commands", {{"Test.Wait", {{"versions", {"2.0"}}}}, {"Test.Echo", {{"versions", {"2.0"}}}}}},
                     {"events", {{"Test.ProgressEvent", {{"versions", {"2.0"}}}}}},
                     {"maximumRequests", xfs_host::kMaxQueuedCommands}};
  // Compared as an array, so Common has to come before Test.
  EXPECT_EQ(payload["interfaces"], json::array({common, test}));
}

TEST_F(HostTest, RequestIdStillActiveOnTheConnectionIsRefused) {
  SendAccepted(client, "Test.Wait", 1);
  // Waiting for the start makes sure the id belongs to a command that has left the queue. A
  // running command must keep its id taken just like a queued one.
  ASSERT_TRUE(handler.WaitForLog("start "));
  ASSERT_TRUE(client.SendCommand("Test.Echo", 1));
  auto ack = client.Next();
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)["header"]["status"], "invalidRequestID");

  // Another connection may use the same number.
  XfsTestClient other;
  // Ids are counted per connection, so request 1 of this client doesn't collide with the waiting
  // request 1 of the first.
  ASSERT_TRUE(other.Connect("HostTest"));
  SendAccepted(other, "Test.Echo", 1);

  handler.release = true;
  EXPECT_EQ(CompletionOf(client.UntilCompletion(1), 1)["header"]["completionCode"], "success");
  SendAccepted(client, "Test.Echo", 1);  // free again once completed
}

TEST_F(HostTest, MoreThanAHundredQueuedCommandsAreRefused) {
  SendAccepted(client, "Test.Wait", 1);
  // The waiting command must have left the queue first. Otherwise it would take one of the hundred
  // places and the last accepted command would be refused.
  ASSERT_TRUE(handler.WaitForLog("start "));
  // Ids 2 to 101 are exactly 100 commands, which fill the queue behind the running one. Number 102
  // is the first that finds no room.
  for (int id = 2; id <= 101; ++id) SendAccepted(client, "Test.Echo", id);
  ASSERT_TRUE(client.SendCommand("Test.Echo", 102));
  auto ack = client.Next();
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)["header"]["status"], "tooManyRequests");
  handler.release = true;
  const auto messages = client.UntilCompletion(101);
  EXPECT_TRUE(CompletionOf(messages, 101).is_object());
  // The negative acknowledge is the whole answer to a refused command, so no completion follows
  // for it.
  EXPECT_TRUE(CompletionOf(messages, 102).is_null());
}

TEST_F(HostTest, LineOverTheLimitIsRefusedAndTheConnectionGoesOn) {
  // 16 MiB, sent in pieces while the service reads, so it is never held whole.
  const std::string start = R"({"header":{"type":"command","name":"Test.Echo","requestId":1,"version":"2.0"},"payload":{"x":")";
  // The text alone is 16 MiB, so the line as a whole is a little over. It is otherwise well
  // formed, which leaves its length as the reason for the refusal.
  ASSERT_TRUE(client.SendLine(start + std::string(16 * 1024 * 1024, 'a') + "\"}}"));
  auto ack = client.Next();
  ASSERT_TRUE(ack);
  EXPECT_EQ(TypeOf(*ack), "acknowledge");
  EXPECT_EQ((*ack)["header"]["status"], "invalidMessage");
  // The line does carry a request id near its start, but the acknowledge for an oversized line
  // doesn't name one.
  EXPECT_FALSE((*ack)["header"].contains("requestId"));

  // Shows that the rest of the long line was skipped up to its end and that the next line is read
  // from its beginning.
  SendAccepted(client, "Test.Echo", 2);
  EXPECT_EQ(CompletionOf(client.UntilCompletion(2), 2)["header"]["completionCode"], "success");
}

// An unknown name in a well-formed message is accepted first and fails in the completion. It isn't
// a case for a negative acknowledge.
TEST_F(HostTest, UnknownCommandCompletesInvalidCommand) {
  SendAccepted(client, "Test.Nothing", 3);
  const auto completion = client.Next();
  ASSERT_TRUE(completion);
  EXPECT_EQ(TypeOf(*completion), "completion");
  EXPECT_EQ((*completion)["header"]["completionCode"], "invalidCommand");
}

TEST_F(HostTest, QueuedCommandsRunInOrderWhileStatusIsAnsweredAtOnce) {
  SendAccepted(client, "Test.Wait", 1, {{"tag", "wait"}});
  SendAccepted(client, "Test.Echo", 2, {{"tag", "a"}});
  SendAccepted(client, "Test.Echo", 3, {{"tag", "b"}});
  // Sent last but answered first. The two echoes before it still wait for the command that holds
  // the command thread.
  SendAccepted(client, "Common.Status", 4);
  auto status = client.Next();
  ASSERT_TRUE(status);
  EXPECT_EQ(RequestIdOf(*status), 4);  // before the long command ends
  EXPECT_EQ((*status)["header"]["completionCode"], "success");

  handler.release = true;
  std::vector<std::int64_t> completed;
  // The status completion was already taken above, so just the three queued commands are left to
  // collect.
  for (const auto& m : client.UntilCompletion(3)) {
    if (TypeOf(m) == "completion") completed.push_back(RequestIdOf(m));
  }
  EXPECT_EQ(completed, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(handler.Log(), (std::vector<std::string>{"start wait", "start a", "start b"}));
}

TEST_F(HostTest, TimeOutReachesTheRunningCommand) {
  // Taken before the command is sent, so the measured time can't be shorter than the time-out
  // itself.
  const auto started = std::chrono::steady_clock::now();
  SendAccepted(client, "Test.Wait", 1, {{"tag", "wait"}}, 300);
  const auto completion = CompletionOf(client.UntilCompletion(1), 1);
  EXPECT_EQ(completion["header"]["completionCode"], "timeOut");
  EXPECT_EQ(completion["header"]["errorDescription"], "WFS_ERR_TIMEOUT (-48)");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_EQ(handler.Log(), std::vector<std::string>{"start wait"});
}

// The time-out runs from acceptance: a queued command whose time passes
// while the one before it still runs completes then, and never runs.
TEST_F(HostTest, QueuedCommandTimesOutWhileTheCommandBeforeItStillRuns) {
  SendAccepted(client, "Test.Wait", 1, {{"tag", "wait"}});
  // Its 100 ms pass while request 1 still holds the command thread. The completion must come then
  // and not when its turn would have come.
  SendAccepted(client, "Test.Echo", 2, {{"tag", "late"}}, 100);
  SendAccepted(client, "Test.Echo", 3, {{"tag", "next"}});
  const auto expired = client.UntilCompletion(2);
  EXPECT_EQ(CompletionOf(expired, 2)["header"]["completionCode"], "timeOut");
  EXPECT_EQ(CompletionOf(expired, 2)["header"]["errorDescription"], "WFS_ERR_TIMEOUT (-48)");
  EXPECT_TRUE(CompletionOf(expired, 1).is_null());  // still running
  // Released after the expired completion was read, so request 1 can't have ended earlier and let
  // request 2 run.
  handler.release = true;
  const auto rest = client.UntilCompletion(3);
  EXPECT_EQ(CompletionOf(rest, 1)["header"]["completionCode"], "success");
  EXPECT_EQ(CompletionOf(rest, 3)["header"]["completionCode"], "success");
  // "late" is absent: a command that expired in the queue is taken out and not started afterwards.
  EXPECT_EQ(handler.Log(), (std::vector<std::string>{"start wait", "start next"}));
}

TEST_F(HostTest, CancelCompletesFirstThenTheCancelledCommands) {
  SendAccepted(client, "Test.Wait", 1, {{"tag", "wait"}});
  // Without this wait request 1 might still be queued, and the test would not cover the cancel of
  // a running command.
  ASSERT_TRUE(handler.WaitForLog("start wait"));
  SendAccepted(client, "Test.Echo", 2, {{"tag", "queued"}});
  SendAccepted(client, "Common.Cancel", 3, {{"requestIds", {1, 2}}});
  std::vector<json> completions;
  while (completions.size() < 3) {
    auto m = client.Next();
    ASSERT_TRUE(m);
    if (TypeOf(*m) == "completion") completions.push_back(*m);
  }
  EXPECT_EQ(RequestIdOf(completions[0]), 3);
  EXPECT_EQ(completions[0]["header"]["completionCode"], "success");
  // Both codes are checked but not which command comes first, since the running one ends by itself
  // and the queued one is removed by the host.
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(completions[i]["header"]["completionCode"], "canceled");
    EXPECT_EQ(completions[i]["header"]["errorDescription"], "WFS_ERR_CANCELED (-4)");
  }
  // The queued command was cancelled without being started.
  EXPECT_EQ(handler.Log(), std::vector<std::string>{"start wait"});
}

TEST_F(HostTest, CancelTouchesOnlyItsOwnConnection) {
  XfsTestClient other;
  ASSERT_TRUE(other.Connect("HostTest"));
  SendAccepted(other, "Test.Wait", 1, {{"tag", "other"}});
  ASSERT_TRUE(handler.WaitForLog("start other"));

  // Request 1 exists, but on the other connection. For this client it counts as unknown and gives
  // noMatchingRequestIDs.
  SendAccepted(client, "Common.Cancel", 5, {{"requestIds", {1}}});
  auto noMatch = client.Next();
  ASSERT_TRUE(noMatch);
  EXPECT_EQ((*noMatch)["header"]["completionCode"], "commandErrorCode");
  EXPECT_EQ((*noMatch)["payload"]["errorCode"], "noMatchingRequestIDs");

  // Cancelling everything when there is nothing to cancel is a success, unlike naming an id that
  // isn't found.
  SendAccepted(client, "Common.Cancel", 6);  // no ids: all of this connection's (none)
  EXPECT_EQ((*client.Next())["header"]["completionCode"], "success");
  // The ids must be a list. A word in their place is invalidData and isn't taken to mean all.
  SendAccepted(client, "Common.Cancel", 7, {{"requestIds", "all"}});
  EXPECT_EQ((*client.Next())["header"]["completionCode"], "invalidData");

  handler.release = true;
  // The other client's command was still waiting after three cancel requests and ends with success
  // just because the test releases it.
  EXPECT_EQ(CompletionOf(other.UntilCompletion(1), 1)["header"]["completionCode"], "success");
}

TEST_F(HostTest, ClosingTheConnectionCancelsItsCommands) {
  XfsTestClient other;
  ASSERT_TRUE(other.Connect("HostTest"));
  SendAccepted(other, "Test.Wait", 1, {{"tag", "gone"}});
  SendAccepted(other, "Test.Echo", 2, {{"tag", "never"}});
  ASSERT_TRUE(handler.WaitForLog("start gone"));
  other.Close();

  // release is still false, so this echo can run only if closing the other connection ended its
  // waiting command.
  SendAccepted(client, "Test.Echo", 3, {{"tag", "mine"}});
  EXPECT_EQ(CompletionOf(client.UntilCompletion(3), 3)["header"]["completionCode"], "success");
  // The echo tagged "never" was queued when its connection closed and was dropped without
  // starting.
  EXPECT_EQ(handler.Log(), (std::vector<std::string>{"start gone", "start mine"}));
}

TEST_F(HostTest, UnsolicitedEventsReachEveryConnection) {
  XfsTestClient other;
  ASSERT_TRUE(other.Connect("HostTest"));
  for (auto* c : {&client, &other}) {  // each connection is registered once it was served
    SendAccepted(*c, "Test.Echo", 1);
    c->UntilCompletion(1);
  }
  // Called from the test's thread, with no command running. The event goes to both clients and
  // carries no request id because it answers nothing.
  handler.sink->SendUnsolicited("Test.ChangedEvent", {{"value", 5}});
  for (auto* c : {&client, &other}) {
    auto event = c->Next();
    ASSERT_TRUE(event);
    EXPECT_EQ(TypeOf(*event), "unsolicited");
    EXPECT_EQ((*event)["header"]["name"], "Test.ChangedEvent");
    EXPECT_FALSE((*event)["header"].contains("requestId"));
    EXPECT_EQ((*event)["payload"]["value"], 5);
  }
}

TEST_F(HostTest, StopCancelsTheRunningCommandThenShutsDownOnTheCommandThread) {
  SendAccepted(client, "Test.Wait", 1, {{"tag", "wait"}});
  SendAccepted(client, "Test.Echo", 2, {{"tag", "queued"}});
  // Makes sure one command is running and one is queued when the stop comes, so both paths are
  // covered.
  ASSERT_TRUE(handler.WaitForLog("start wait"));
  // Returns the handler's startup result, which is 0 here.
  EXPECT_EQ(host.Shutdown(), 0);
  // The running command ends before the handler is shut down, and the queued one isn't started in
  // between.
  EXPECT_EQ(handler.Log(), (std::vector<std::string>{"start wait", "shutdown"}));
  EXPECT_TRUE(handler.shutdownOnCommandThread);
  // The list ends with the completion of request 1, so finding request 2 in it means that the
  // queued command was answered before the running one.
  const auto messages = client.UntilCompletion(1);
  EXPECT_EQ(CompletionOf(messages, 1)["header"]["completionCode"], "canceled");
  EXPECT_EQ(CompletionOf(messages, 2)["header"]["completionCode"], "canceled");
  EXPECT_FALSE(std::filesystem::exists(xfs_host::EndpointPath("HostTest")));
}

// A client that sends and never reads: once more than the bound waits for
// it, it is dropped with a line on standard error. Until then, and after, the
// other client, unsolicited events and the status thread go on.
TEST_F(HostTest, ClientThatNeverReadsIsDroppedAtTheBoundWithoutStallingOthers) {
  // The line about the dropped client is written by the host inside this process, so it can be
  // captured here.
  testing::internal::CaptureStderr();
  XfsTestClient stuck;
  ASSERT_TRUE(stuck.Connect("HostTest"));
  // Forty answers of 256 KiB make 10 MiB, well over the 4 MiB bound even after the socket's own
  // buffers have taken their share.
  const json big = {{"tag", std::string(256 * 1024, 'b')}};
  for (int id = 1; id <= 40; ++id) {  // ~10 MiB of answers; sending fails once the service dropped it
    if (!stuck.SendCommand("Test.Echo", id, big)) break;
  }

  // SendAccepted expects the acknowledge as the next message, so each round also shows that this
  // client's messages arrive in order while the other one blocks its own.
  for (int round = 1; round <= 3; ++round) {
    SendAccepted(client, "Common.Status", round);
    EXPECT_EQ((*client.Next())["header"]["completionCode"], "success");
    handler.sink->SendUnsolicited("Test.ChangedEvent", {{"value", round}});
    auto event = client.Next();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["payload"]["value"], round);
  }
  // The stuck client reads what reached its socket before the drop, then the end.
  int completions = 0;
  while (auto m = stuck.Next()) completions += TypeOf(*m) == "completion";
  EXPECT_TRUE(stuck.closed());
  // Fewer than the forty that were sent: the drop came while answers were still outstanding.
  EXPECT_LT(completions, 40);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("dropped: more than 4 MiB of messages left unread"),
            std::string::npos);

  // The same large payload is fine for a client that reads. The bound is on what waits unread and
  // not on the size of one message.
  SendAccepted(client, "Test.Echo", 10, big);
  EXPECT_EQ(CompletionOf(client.UntilCompletion(10), 10)["payload"], big);
}

// The address and thread checkers keep freed memory and the records of ended
// threads for their reports, so resident memory grows there by design.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerHoldsFreedMemory = true;
#else
constexpr bool kSanitizerHoldsFreedMemory = false;
#endif

// Raises this process's open file limit for tests that hold many connections
// on both ends in one process.
void AllowOpenFiles(rlim_t wanted) {
  // Changes just the soft limit, which a process may raise up to the hard limit without special
  // rights. A limit that is already high enough is left alone.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur >= wanted) return;
  if (limit.rlim_max < wanted) GTEST_SKIP() << "the open file limit is below " << wanted;
  limit.rlim_cur = wanted;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// The sockets this process holds: both ends of every connection of a test
// that runs client and service in one process.
int OpenSockets() {
  int count = 0;
  // Each open descriptor is a link in this directory, and the link of a socket reads "socket:"
  // followed by its number.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor can close between the listing and the reading of its link. The read then gives
    // an empty path, which doesn't count as a socket.
    std::error_code ignored;
    count += std::filesystem::read_symlink(entry.path(), ignored).string().rfind("socket:", 0) == 0;
  }
  return count;
}

// Waits until this process holds `sockets` sockets again (connections are
// reaped in the background); returns the last count seen.
int SettledSockets(int sockets) {
  int now = -1;
  // Tries for up to ten seconds, 500 times 20 ms. A count of -1 can't be reached, so passing it
  // waits the full time and then returns whatever is left.
  for (int i = 0; i < 500 && (now = OpenSockets()) != sockets; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return now;
}

// A thousand clients at once: 64 are served, the rest are closed on accept
// with one line that says so; when they leave, every socket is given back and
// a new client is served.
TEST_F(HostTest, AThousandSimultaneousClientsAreServedUpToTheLimitAndRefusedCleanlyBeyond) {
  // Client and service share this process, so one served connection uses two descriptors. The room
  // must cover a thousand client ends and the served ends.
  AllowOpenFiles(4096);
  SendAccepted(client, "Common.Status", 1);  // the fixture's connection is accepted and counted
  // Takes the completion of the status request, so the fixture's connection has nothing pending.
  client.Next();
  testing::internal::CaptureStderr();
  const int socketsBefore = OpenSockets();
  std::vector<std::unique_ptr<XfsTestClient>> clients;
  for (int i = 0; i < 1000; ++i) {
    clients.push_back(std::make_unique<XfsTestClient>());
    // Succeeds for the refused clients too: the host accepts the connection first and then closes
    // it.
    ASSERT_TRUE(clients.back()->Connect("HostTest", 2000)) << i;
    // The result is ignored because a refused client may find its connection closed already.
    clients.back()->SendCommand("Test.Echo", 1);
  }
  int served = 0;
  int refused = 0;
  for (auto& c : clients) {
    const auto messages = c->UntilCompletion(1, 5000);
    if (!CompletionOf(messages, 1).is_null()) {
      ++served;
    } else {
      // A refused client gets no message at all, not even a negative acknowledge. It just sees the
      // end of the connection.
      EXPECT_TRUE(messages.empty());
      EXPECT_TRUE(c->closed());
      ++refused;
    }
  }
  EXPECT_EQ(served, 63);  // the fixture's own client is the 64th
  EXPECT_EQ(refused, 1000 - 63);
  clients.clear();
  // Counts both ends, so a connection the host forgot to close would keep the number above its
  // starting value.
  EXPECT_EQ(SettledSockets(socketsBefore), socketsBefore);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("64 clients are connected; further connections are closed"), std::string::npos);

  // The places of the clients that left must be free again, not merely their sockets closed.
  XfsTestClient late;
  ASSERT_TRUE(late.Connect("HostTest"));
  SendAccepted(late, "Test.Echo", 2);
  EXPECT_EQ(CompletionOf(late.UntilCompletion(2), 2)["header"]["completionCode"], "success");
}

// Ten thousand clients connect, leave commands queued or running and go
// without reading: the service keeps no socket and no memory of them.
TEST_F(HostTest, ConnectDisconnectCyclesWithCommandsInFlightLeaveNothingBehind) {
  // The client is destroyed on return, which closes the connection with its answers unread. Odd
  // rounds also leave a Test.Wait behind. release isn't set here, so that command ends by the
  // disconnect or by its 50 ms time-out.
  auto cycle = [](int n) {
    XfsTestClient c;
    ASSERT_TRUE(c.Connect("HostTest"));
    c.SendCommand("Test.Echo", 1, {{"tag", std::string(1000, 't')}});
    if (n % 2) c.SendCommand("Test.Wait", 2, json::object(), 50);
    c.SendCommand("Common.Status", 3);
  };
  for (int n = 0; n < 200; ++n) cycle(n);  // warm-up: allocator pools and thread stacks reach their size
  // Asks for a count that can't occur and so waits ten seconds, which gives the host time to
  // finish with the warm-up connections before the two measurements.
  const int socketsBefore = SettledSockets(-1);
  const auto residentBefore = process_stats::ResidentBytes(getpid());
  for (int n = 0; n < 10000; ++n) cycle(n);
  EXPECT_EQ(SettledSockets(socketsBefore), socketsBefore);
  const auto residentAfter = process_stats::ResidentBytes(getpid());
  if (!kSanitizerHoldsFreedMemory) {
    // 16 MiB over 10000 cycles is about 1.7 KB each. Normal variation of the allocator fits in
    // that, while something larger kept per connection would not.
    EXPECT_LT(residentAfter, residentBefore + 16 * 1024 * 1024)
        << "resident " << residentBefore / 1024 << " KiB before, " << residentAfter / 1024 << " KiB after";
  }
  SendAccepted(client, "Test.Echo", 4);
  EXPECT_EQ(CompletionOf(client.UntilCompletion(4), 4)["header"]["completionCode"], "success");
}

// A cancel sent right behind its command meets it queued, running or done:
// every command and every cancel completes exactly once, with a code that
// fits where the cancel met it. Unknown ids get noMatchingRequestIDs.
TEST_F(HostTest, CancelRacingTheCompletionNeverCompletesACommandTwice) {
  // Keeps a list for each request id, so a second completion is stored beside the first instead of
  // replacing it.
  std::map<std::int64_t, std::vector<json>> completions;
  auto readUntil = [&](std::size_t count) {
    // Counts different ids and not messages, so a duplicate completion can't end the wait too
    // early.
    while (completions.size() < count) {
      auto m = client.Next();
      ASSERT_TRUE(m) << completions.size() << " completions so far";
      if (TypeOf(*m) == "acknowledge") {
        EXPECT_FALSE((*m)["header"].contains("status")) << m->dump();
      }
      if (TypeOf(*m) == "completion") completions[RequestIdOf(*m)].push_back(*m);
    }
  };
  constexpr int kBatches = 8;
  // Forty echoes and forty cancels are sent before any answer is read. All must be accepted, since
  // a negative acknowledge fails the test.
  constexpr int kPerBatch = 40;  // well inside both queues' bound
  for (int batch = 0; batch < kBatches; ++batch) {
    for (int i = 0; i < kPerBatch; ++i) {
      // Commands get odd ids and their cancels the even id after it. Batch 1 with i = 2 gives 2 *
      // 42 + 1 = 85, cancelled by request 86.
      const std::int64_t command = 2 * (batch * kPerBatch + i) + 1;
      ASSERT_TRUE(client.SendCommand("Test.Echo", command));
      // The second id is never sent as a command, since the commands end at 639. The cancel still
      // succeeds when the first id matches, so one unknown id among several does no harm.
      ASSERT_TRUE(client.SendCommand("Common.Cancel", command + 1, {{"requestIds", {command, 100000 + command}}}));
    }
    // Waits for both halves of the batch, 80 ids after the first and 160 after the second, so the
    // queues are empty again before more is sent.
    readUntil(2 * kPerBatch * (batch + 1));
  }
  // Anything late would arrive before the answers of a command and a status sent now.
  ASSERT_TRUE(client.SendCommand("Test.Echo", 900001));
  ASSERT_TRUE(client.SendCommand("Common.Status", 900002));
  readUntil(2 * kPerBatch * kBatches + 2);

  int cancelledCommands = 0;
  for (const auto& [id, list] : completions) {
    ASSERT_EQ(list.size(), 1u) << "request " << id << " completed " << list.size() << " times";
    // The two closing requests aren't part of the race and would upset the odd and even rule
    // below.
    if (id >= 900000) continue;
    const std::string code = list[0]["header"]["completionCode"];
    if (id % 2 == 1) {
      EXPECT_TRUE(code == "success" || code == "canceled") << code;
      cancelledCommands += code == "canceled";
    } else if (code != "success") {
      // The command was done before the cancel looked.
      EXPECT_EQ(code, "commandErrorCode");
      EXPECT_EQ(list[0]["payload"]["errorCode"], "noMatchingRequestIDs");
      // When the cancel found nothing, its command must have completed normally. A "canceled" here
      // would mean that the two answers contradict each other.
      EXPECT_EQ(completions[id - 1][0]["header"]["completionCode"], "success");
    }
  }
  // Printed and not checked, because how many cancels win depends on the timing of the run.
  std::printf("[          ] %d of %d commands were cancelled\n", cancelledCommands, kBatches * kPerBatch);
}

TEST(HostOptions, UnsolicitedAsEventSendsUnsolicitedEventsAsTypeEventWithoutRequestId) {
  // Just the value 1 switches the type. A missing value, 0 and any other number such as 7 keep
  // "unsolicited".
  const struct {
    std::optional<DWORD> setting;  // nothing: value missing
    const char* type;
  } cases[] = {{std::nullopt, "unsolicited"}, {0, "unsolicited"}, {1, "event"}, {7, "unsolicited"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? std::to_string(*c.setting) : "missing");
    // A fresh root for each case, so the value set by one case isn't found by the next.
    testing_support::TestRoot root;
    if (c.setting) {
      os::RegKey key;
      ASSERT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\XFS4IoT", true, key), os::RegStatus::Ok);
      ASSERT_EQ(key.SetDword(L"UnsolicitedAsEvent", *c.setting), os::RegStatus::Ok);
    }
    xfs_host::StopSignal stop;
    FakeHandler handler;
    // Reads the setting now, so it has to be in the registry before the host is built. A later
    // change would not reach this host.
    xfs_host::Host host(handler, stop, xfs_host::ReadHostOptions());
    xfs_host::UnixSocketTransport transport(xfs_host::EndpointPath("HostTest"));
    host.Start(transport);
    XfsTestClient client;
    ASSERT_TRUE(client.Connect("HostTest"));
    ASSERT_TRUE(client.SendCommand("Test.Echo", 1));
    client.UntilCompletion(1);  // the connection is registered once it was served
    // A null payload leaves the field out of the message altogether, which the comparison of the
    // whole message below confirms.
    handler.sink->SendUnsolicited("Test.ChangedEvent", nullptr);
    const auto event = client.Next();
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, json({{"header", {{"type", c.type}, {"name", "Test.ChangedEvent"}, {"version", "2.0"}}}}));
    host.Shutdown();
  }
}

TEST(HostStartup, FailedStartupEndsTheServiceWithItsCodeAndNoEndpoint) {
  testing_support::TestRoot root;
  xfs_host::StopSignal stop;
  FakeHandler handler;
  // An arbitrary nonzero code, so that the test can recognise it in the result of Shutdown.
  handler.startupResult = 3;
  xfs_host::Host host(handler, stop);
  xfs_host::UnixSocketTransport transport(xfs_host::EndpointPath("HostTest"));
  host.Start(transport);
  // Start itself reports nothing about the failure. The host raises the stop signal, which is what
  // tells the owner of the service to finish.
  EXPECT_TRUE(stop.WaitFor(10000));
  // Gives back the code from Startup, so the process can end with it.
  EXPECT_EQ(host.Shutdown(), 3);
  EXPECT_TRUE(handler.Log().empty());  // no shutdown after a failed start
  EXPECT_FALSE(std::filesystem::exists(xfs_host::EndpointPath("HostTest")));
}

// What a service offers may depend on what Startup learnt of its device: the
// metrics table is laid out from the names the handler gives after Startup.
TEST(HostMetrics, CountsTheCommandsTheHandlerOffersAfterStartup) {
  testing_support::TestRoot root;
  struct OffersAfterStartup : FakeHandler {
    std::vector<std::string> CommandNames() const override {
      // A default thread id means that Startup hasn't run yet. Asked that early, the handler
      // offers one command and leaves out Test.Echo.
      if (startupThread == std::thread::id{}) return {"Common.Status"};
      return FakeHandler::CommandNames();
    }
  } handler;
  xfs_host::StopSignal stop;
  xfs_host::Host host(handler, stop);
  xfs_host::UnixSocketTransport transport(xfs_host::EndpointPath("HostMetrics"));
  host.Start(transport, "", "HostMetrics");
  XfsTestClient client;
  ASSERT_TRUE(client.Connect("HostMetrics"));
  ASSERT_TRUE(client.SendCommand("Test.Echo", 1));
  ASSERT_EQ(client.UntilCompletion(1).back()["header"]["completionCode"], "success");
  // The snapshot is read after the host has stopped, so the count can't change any more and the
  // metrics must still be readable then.
  host.Shutdown();

  xfs_host::metrics::Snapshot snapshot;
  ASSERT_TRUE(xfs_host::metrics::ReadSnapshot("HostMetrics", snapshot));
  std::uint64_t echoes = 0;
  for (const auto& command : snapshot.commands) {
    // If the table had been laid out before Startup there would be no Test.Echo entry, echoes
    // would stay 0 and the check below would fail.
    if (command.name == "Test.Echo") echoes = command.completions[*xfs_host::metrics::CompletionCodeIndex("success")];
  }
  EXPECT_EQ(echoes, 1u);
}

}  // namespace
