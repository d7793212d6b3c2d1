/*
 * Checks, inside one process and with no hub or service started, the steps that turn service
 * activity into metrics. Counts go in through a service's writer and come back as a snapshot found
 * by service name. A fixed sequence of samples is rendered in two formats and compared character
 * by character. Status lines are handed straight to the follower, and routes are called directly
 * through a router whose handlers are wrapped for counting. Each test builds its own objects, but
 * the connection counters belong to the whole process, so those are compared with values read
 * beforehand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "metrics/counted_routes.h"
#include "metrics/exposition.h"
#include "server/hub_counters.h"
#include "metrics_block.h"
#include "service_metrics.h"
#include "metrics/status_follower.h"
#include "test_root.h"

namespace {

using namespace std::chrono_literals;
namespace block = xfs_host::metrics;
namespace metrics = atmhub::metrics;

// Dereferences the lookup unchecked, so pass only codes the block knows; an unknown one such as
// "notACompletionCode" has no index to return.
std::size_t CodeIndex(std::string_view code) { return *block::CompletionCodeIndex(code); }

// The block a service writes is the block the hub reads: counts by command
// and code, durations in their buckets, events; names the service did not
// declare are not counted, and a restart starts from zero.
TEST(ServiceMetricsBlock, CountsWhatTheServiceDeclaredAndStartsAfreshOnRestart) {
  // Declared before the counters, so it is destroyed after them.
  testing_support::TestRoot root;
  xfs_host::ServiceMetrics counting;
  ASSERT_TRUE(counting.Open("CardReader1", {"CardReader.ReadRawData", "Common.Status"}, {"Common.StatusChangedEvent"}));
  const auto now = std::chrono::steady_clock::now();
  // The last argument is the start time, not a duration. Setting it back by 30 ms gives a known
  // elapsed time without sleeping.
  counting.Completed("CardReader.ReadRawData", "success", now - 30ms);
  counting.Completed("CardReader.ReadRawData", "success", now - 30ms);
  counting.Completed("CardReader.ReadRawData", "hardwareError", now - 2s);
  counting.Completed("Common.Status", "success", now);
  counting.Completed("No.Such", "success", now);                      // not declared
  counting.Completed("Common.Status", "notACompletionCode", now);     // not a code
  counting.Unsolicited("Common.StatusChangedEvent");
  counting.Unsolicited("No.SuchEvent");

  block::Snapshot snapshot;
  ASSERT_TRUE(block::ReadSnapshot("CardReader1", snapshot));
  // Two commands were declared and three names were completed: "No.Such" must not get an entry.
  // Entries keep the order given to Open, which the indexes below rely on.
  ASSERT_EQ(snapshot.commands.size(), 2u);
  const auto& read = snapshot.commands[0];
  EXPECT_EQ(read.name, "CardReader.ReadRawData");
  EXPECT_EQ(read.completions[CodeIndex("success")], 2u);
  EXPECT_EQ(read.completions[CodeIndex("hardwareError")], 1u);
  // 30 ms lands in the bucket up to 0.05 s, 2 s in the one up to 2.5 s.
  EXPECT_EQ(read.buckets[3], 2u);
  // Buckets hold only their own durations, not running totals: the 2 s completion makes this 1,
  // where a cumulative count would be 3.
  EXPECT_EQ(read.buckets[8], 1u);
  // 0.03 + 0.03 + 2 = 2.06. The tolerance covers the time that passes between reading the clock
  // once above and each call.
  EXPECT_NEAR(read.durationSeconds, 2.06, 0.05);
  const auto& status = snapshot.commands[1];
  EXPECT_EQ(status.completions[CodeIndex("success")], 1u);
  // Still 1 although Common.Status was completed twice: the completion with the unknown code must
  // not leave a duration behind either.
  EXPECT_EQ(status.buckets[0], 1u);
  ASSERT_EQ(snapshot.events.size(), 1u);
  EXPECT_EQ(snapshot.events[0].count, 1u);

  // Opens the same service name while the first writer still exists, so the new layout has to
  // replace the old one, counts and names alike.
  xfs_host::ServiceMetrics restarted;
  ASSERT_TRUE(restarted.Open("CardReader1", {"CardReader.ReadRawData"}, {}));
  // Reads into the snapshot already filled above; the size of 1 below also shows that the earlier
  // entries are replaced and not appended to.
  ASSERT_TRUE(block::ReadSnapshot("CardReader1", snapshot));
  ASSERT_EQ(snapshot.commands.size(), 1u);
  EXPECT_EQ(snapshot.commands[0].completions[CodeIndex("success")], 0u);

  // The same counter laid out again (a second run in one process) names its
  // commands afresh and counts them.
  ASSERT_TRUE(counting.Open("CardReader1", {"CardReader.ReadRawData", "Common.Status"}, {}));
  // This writer counted one success for the command before. Reading 1 afterwards, not 2, shows
  // that opening again cleared the old count.
  counting.Completed("Common.Status", "success", now);
  ASSERT_TRUE(block::ReadSnapshot("CardReader1", snapshot));
  ASSERT_EQ(snapshot.commands.size(), 2u);
  EXPECT_EQ(snapshot.commands[1].completions[CodeIndex("success")], 1u);
  EXPECT_TRUE(snapshot.events.empty());

  EXPECT_FALSE(block::ReadSnapshot("TextTerminal1", snapshot));  // never ran
}

// Counting before Open must be harmless and must not create a block that a reader could find.
TEST(ServiceMetricsBlock, UnopenedCountsNothing) {
  testing_support::TestRoot root;
  xfs_host::ServiceMetrics counting;
  counting.Completed("Common.Status", "success", std::chrono::steady_clock::now());
  counting.Unsolicited("Common.StatusChangedEvent");
  block::Snapshot snapshot;
  EXPECT_FALSE(block::ReadSnapshot("CardReader1", snapshot));
}

// The same families in both formats: counters and infos named by format,
// label values escaped, OpenMetrics closed with # EOF.
TEST(Exposition, WritesBothFormats) {
  struct Case {
    metrics::Format format;
    const char* expected;
  };
  const Case cases[] = {
      {metrics::Format::Text,
       "# HELP atm_x_total Xs.\n# TYPE atm_x_total counter\natm_x_total{service=\"a\\\"b\\\\c\\nd\"} 3\n"
       "# HELP atm_m_info M.\n# TYPE atm_m_info gauge\natm_m_info{terminal_id=\"ATM-1\"} 1\n"
       "# HELP atm_d_seconds D.\n# TYPE atm_d_seconds histogram\natm_d_seconds_bucket{le=\"0.005\"} 1\n"
       "atm_d_seconds_bucket{le=\"+Inf\"} 2\natm_d_seconds_sum 0.25\natm_d_seconds_count 2\n"
       "# HELP atm_up U.\n# TYPE atm_up gauge\natm_up 0\n"},
      {metrics::Format::OpenMetrics,
       "# HELP atm_x Xs.\n# TYPE atm_x counter\natm_x_total{service=\"a\\\"b\\\\c\\nd\"} 3\n"
       "# HELP atm_m M.\n# TYPE atm_m info\natm_m_info{terminal_id=\"ATM-1\"} 1\n"
       "# HELP atm_d_seconds D.\n# TYPE atm_d_seconds histogram\natm_d_seconds_bucket{le=\"0.005\"} 1\n"
       "atm_d_seconds_bucket{le=\"+Inf\"} 2\natm_d_seconds_sum 0.25\natm_d_seconds_count 2\n"
       "# HELP atm_up U.\n# TYPE atm_up gauge\natm_up 0\n# EOF\n"},
  };
  // Both formats get the same calls, so only the writer decides the differences. Families are
  // named without a suffix: the text format puts atm_x_total in the HELP and TYPE lines,
  // OpenMetrics puts atm_x there, and the sample line is the same in both.
  for (const auto& c : cases) {
    metrics::Exposition out(c.format);
    out.Counter("atm_x", "Xs.");
    // A sample gives only its suffix and belongs to the family opened last, so the order of calls
    // matters. The line break in the label has to be escaped, or it would split the sample over
    // two lines.
    out.Sample("_total", {{"service", "a\"b\\c\nd"}}, 3);
    out.Info("atm_m", "M.");
    out.Sample("_info", {{"terminal_id", "ATM-1"}}, 1);
    out.Histogram("atm_d_seconds", "D.");
    out.Sample("_bucket", {{"le", metrics::Number(0.005)}}, 1);
    // Infinity must be written as +Inf. Histogram buckets are passed in already cumulative: 1 up
    // to 0.005, then 2 in total, equal to _count.
    out.Sample("_bucket", {{"le", metrics::Number(INFINITY)}}, 2);
    out.Sample("_sum", {}, 0.25);
    out.Sample("_count", {}, 2);
    out.Gauge("atm_up", "U.");
    out.Sample("", {}, 0);
    EXPECT_EQ(out.TakeText(), c.expected);
  }
  EXPECT_EQ(metrics::FormatFor("application/openmetrics-text;version=1.0.0,text/plain;q=0.5"),
            metrics::Format::OpenMetrics);
  EXPECT_EQ(metrics::FormatFor("text/plain;version=0.0.4"), metrics::Format::Text);
  // With no stated preference the plain text format is the fallback.
  EXPECT_EQ(metrics::FormatFor(""), metrics::Format::Text);
}

// The follower's view from the lines a service sends: the status completion
// sets everything, a status event changes only what it names, unknown values
// are dropped, other lines change nothing.
TEST(StatusFollower, TakesTheStatusFromCompletionsAndEvents) {
  // Never run: the lines are passed to OnLine by hand, so no connection is involved.
  boost::asio::io_context io;
  auto follower = std::make_shared<metrics::StatusFollower>(io, "CardReader1");
  // A reference, so every check below sees the follower's current state without fetching it again.
  const auto& view = follower->view();
  EXPECT_FALSE(view.answering);

  // An event may arrive before the first status completion. Its value is taken, but only a
  // successful completion makes the service count as answering.
  follower->OnLine(R"({"header":{"type":"unsolicited","name":"Common.StatusChangedEvent","version":"3.0"},)"
                   R"("payload":{"common":{"device":"offline"}}})");
  EXPECT_EQ(view.device, "offline");
  EXPECT_FALSE(view.answering);

  follower->OnLine(R"({"header":{"type":"completion","name":"Common.Status","requestId":1,"version":"3.0",)"
                   R"("completionCode":"success"},"payload":{"common":{"device":"online"},)"
                   R"("cardReader":{"media":"notPresent","chipPower":"noCard"}}})");
  EXPECT_TRUE(view.answering);
  EXPECT_EQ(view.device, "online");
  EXPECT_EQ(view.media, "notPresent");
  EXPECT_EQ(view.chipPower, "noCard");

  // The steps build on each other, so their order matters. An unknown device state empties the
  // device and leaves media alone; another event's name or a failed completion changes nothing,
  // even with a valid payload. The last completion lacks the cardReader part, so media goes from
  // "present" to empty: a completion replaces the whole view, while an event merges into it.
  const struct {
    const char* line;
    const char* device;
    const char* media;
  } steps[] = {
      {R"({"header":{"type":"event","name":"Common.StatusChangedEvent"},"payload":{"cardReader":{"media":"present"}}})",
       "online", "present"},
      {R"({"header":{"type":"unsolicited","name":"Common.StatusChangedEvent"},"payload":{"common":{"device":"noSuchState"}}})",
       "", "present"},
      {R"({"header":{"type":"unsolicited","name":"Common.StatusChangedEvent"},"payload":{"common":{"device":"hardwareError"}}})",
       "hardwareError", "present"},
      {R"({"header":{"type":"unsolicited","name":"CardReader.MediaRemovedEvent"},"payload":{"cardReader":{"media":"notPresent"}}})",
       "hardwareError", "present"},
      {R"({"header":{"type":"completion","name":"Common.Status","completionCode":"internalError"},"payload":{"common":{"device":"online"}}})",
       "hardwareError", "present"},
      {"not json", "hardwareError", "present"},
      {R"({"header":{"type":"completion","name":"Common.Status","completionCode":"success"},"payload":{"common":{"device":"online"}}})",
       "online", ""},
  };
  for (const auto& step : steps) {
    follower->OnLine(step.line);
    EXPECT_EQ(view.device, step.device) << step.line;
    EXPECT_EQ(view.media, step.media) << step.line;
  }
}

// A service route's handler that answers Prepare with a fixed status.
class PreparedHandler : public atmhub::WebSocketHandler {
 public:
  explicit PreparedHandler(atmhub::http::status status) : status_(status) {}
  // Answers before returning, so a test can check the result right after Prepare.
  void Prepare(std::function<void(atmhub::http::status)> ready) override { ready(status_); }
  void OnOpen(std::weak_ptr<atmhub::WebSocketPeer>) override {}
  void OnText(std::string) override {}
  void OnClose() override { ++closes; }
  // Counts the closes that get through the counting layer to this handler.
  int closes = 0;

 private:
  atmhub::http::status status_;
};

// Counted routes: a connection is open from its handler's creation to its
// OnClose (once), refusals count by reason whether the route refuses at once
// or the handler refuses when it is ready.
TEST(CountedRoutes, CountOpenConnectionsAndRefusalsByReason) {
  using atmhub::http::status;
  auto& counters = metrics::HubCounters::Instance();
  std::shared_ptr<PreparedHandler> next;
  status refuseWith = status::ok;
  atmhub::Router router;
  // Captures by reference, so the test steers later calls through `next` and `refuseWith` without
  // registering the route again; ok stands for not refusing.
  router.AddWebSocketRoute("/xfs4iot/v1.0", [&](const atmhub::RouteRequest&, status& refusal)
                                                -> std::shared_ptr<atmhub::WebSocketHandler> {
    if (refuseWith != status::ok) {
      refusal = refuseWith;
      return nullptr;
    }
    return next;
  });
  // Comes after the route is added and before Find, so that the match used below goes through the
  // counting.
  metrics::CountWebSocketRoutes(router);
  const auto match = router.Find("/xfs4iot/v1.0/CardReader1/");
  ASSERT_NE(match.webSocket, nullptr);
  const atmhub::Request request;
  const atmhub::ConnectionInfo connection;
  const auto service = metrics::ConnectionRoute::Service;
  // Other tests in the process may have moved these shared counters, so only differences from here
  // on are checked.
  const auto openBefore = counters.Open(service);
  const auto unavailableBefore = counters.RefusedCount(metrics::RefusalReason::Unavailable);
  const auto notFoundBefore = counters.RefusedCount(metrics::RefusalReason::NotFound);
  status refusal = status::not_found;

  next = std::make_shared<PreparedHandler>(status::switching_protocols);
  auto accepted = (*match.webSocket)({request, match.rest, connection}, refusal);
  ASSERT_NE(accepted, nullptr);
  accepted->Prepare([](status) {});
  EXPECT_EQ(counters.Open(service), openBefore + 1);

  next = std::make_shared<PreparedHandler>(status::service_unavailable);
  auto refusedLater = (*match.webSocket)({request, match.rest, connection}, refusal);
  // Starts as ok, so the check below fails if the callback is never called.
  status answered = status::ok;
  refusedLater->Prepare([&](status s) { answered = s; });
  EXPECT_EQ(answered, status::service_unavailable);
  refusedLater->OnClose();
  // The close of a refused connection still reaches the wrapped handler, exactly once.
  EXPECT_EQ(next->closes, 1);
  EXPECT_EQ(counters.RefusedCount(metrics::RefusalReason::Unavailable), unavailableBefore + 1);

  refuseWith = status::not_found;
  // No handler exists here, so the reason can only be taken from the refusal status the route
  // sets.
  EXPECT_EQ((*match.webSocket)({request, match.rest, connection}, refusal), nullptr);
  EXPECT_EQ(refusal, status::not_found);
  EXPECT_EQ(counters.RefusedCount(metrics::RefusalReason::NotFound), notFoundBefore + 1);

  accepted->OnClose();
  accepted->OnClose();  // a second close is not counted twice
  // Back to the starting value: the accepted connection added one and took one away, and the one
  // refused later left nothing open. Counting the second close would end one below.
  EXPECT_EQ(counters.Open(service), openBefore);
}

}  // namespace
