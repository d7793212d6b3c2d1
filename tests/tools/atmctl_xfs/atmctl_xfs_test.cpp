// atmctl xfs against a card reader service that runs a fake device.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "test_root.h"
#include "xfs_test_client.h"

namespace {

using nlohmann::json;
using testing_support::BinPath;
using testing_support::RunProgram;

// A line that is not JSON makes parse throw, which fails the test, so stray text on standard
// output is caught too. Empty text gives an empty vector, which is why callers check the size
// before they index or call back().
std::vector<json> JsonLines(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

class AtmctlXfs : public ::testing::Test {
 protected:
  // The probe's connection proves that the endpoint answers before a test body runs atmctl; the
  // probe is destroyed on return. If either assertion fails, the body is skipped.
  void SetUp() override {
    ASSERT_TRUE(service.Start(BinPath("fake_card_reader_service"), {"SERVICE:Reader1"}));
    testing_support::XfsTestClient probe;
    ASSERT_TRUE(probe.Connect("Reader1"));
  }
  // Each test thereby also checks that the service ends with status 0. Where a test restarted it,
  // this applies to the last one started.
  void TearDown() override { EXPECT_EQ(service.Stop(), 0); }

  testing_support::RunResult Atmctl(const std::vector<std::string>& args) {
    return RunProgram(BinPath("atmctl"), args, {}, 20000);
  }

  // Declared before the service so that it is destroyed after it: members go in reverse order.
  testing_support::TestRoot root;
  testing_support::ChildProcess service;
};

TEST_F(AtmctlXfs, SendPrintsEveryMessageAndExitsZeroOnSuccess) {
  const auto run = Atmctl({"xfs", "send", "Reader1", "CardReader.ReadRawData", R"({"track2":true})", "--timeout", "5000"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto lines = JsonLines(run.out);
  // One acknowledgement, two events and the completion, in that order.
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0]["header"]["type"], "acknowledge");
  EXPECT_EQ(lines[1]["header"]["name"], "CardReader.InsertCardEvent");
  EXPECT_EQ(lines[2]["header"]["name"], "CardReader.MediaInsertedEvent");
  // The payload key has to be absent altogether; an empty object would fail here.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(lines[i].contains("payload")) << lines[i];
  EXPECT_EQ(lines[3]["header"]["completionCode"], "success");
  EXPECT_EQ(lines[3]["header"]["version"], "3.0");
  EXPECT_EQ(lines[3]["payload"]["track2"]["data"], "OzQwMDAwMDAwMDAwMDAwMDI9MjkxMj8=");
}

TEST_F(AtmctlXfs, SendUsesEachCommandsVersionUnlessToldOtherwise) {
  const json chipIo = {{"chipProtocol", "chipT0"}, {"chipData", "AKQEAA=="}};
  const auto current = Atmctl({"xfs", "send", "Reader1", "CardReader.ChipIO", chipIo.dump()});
  const auto currentLines = JsonLines(current.out);
  ASSERT_FALSE(currentLines.empty()) << current.err;
  // Only the version check matters here. The exchange with the chip may still fail for another
  // reason, so the exit status is not tested.
  EXPECT_NE(currentLines.back()["header"]["completionCode"], "unsupportedCommand");

  const auto older = Atmctl({"xfs", "send", "Reader1", "CardReader.ChipIO", chipIo.dump(), "--command-version", "2.0"});
  EXPECT_EQ(older.exitCode, 1);
  const auto lines = JsonLines(older.out);
  // The refusal is itself a completion, and one message still comes before it.
  ASSERT_EQ(lines.size(), 2u) << older.out;
  EXPECT_EQ(lines[1]["header"]["completionCode"], "unsupportedCommand");
  EXPECT_EQ(lines[1]["header"]["errorDescription"],
            "CardReader.ChipIO version 2.0 is not supported; accepted versions: 3.0");
}

TEST_F(AtmctlXfs, SendExitsOneWhenTheCommandFails) {
  const auto run = Atmctl({"xfs", "send", "Reader1", "CardReader.ChipPower", R"({"chipPower":"cold"})"});
  EXPECT_EQ(run.exitCode, 1);
  const auto lines = JsonLines(run.out);
  ASSERT_FALSE(lines.empty());
  // The error code is in the payload, while its description is in the header. How many messages
  // precede the completion is left open.
  EXPECT_EQ(lines.back()["payload"]["errorCode"], "chipPowerNotSupported");
  EXPECT_EQ(lines.back()["header"]["errorDescription"], "WFS_ERR_IDC_CHIPPOWERNOTSUPP (-215)");
}

TEST_F(AtmctlXfs, BadArgumentsExitTwoAndAMissingServiceOne) {
  // Status 2 means that the command line itself is refused, 1 that it is valid but the service
  // cannot be reached. "[1]" parses as JSON but is not an object, "3" lacks the minor number that
  // "3.0" has, and "../Reader1" is refused as a name, not reported as a missing service.
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"xfs", "send", "Reader1", "Common.Status", "{"}, 2},
      {{"xfs", "send", "Reader1", "Common.Status", "[1]"}, 2},
      {{"xfs", "send", "Reader1", "Common.Status", "--timeout", "soon"}, 2},
      {{"xfs", "send", "Reader1", "Common.Status", "--command-version", "3"}, 2},
      {{"xfs", "send", "Reader1", "Common.Status", "--command-version"}, 2},
      {{"xfs", "send", "Reader1"}, 2},
      {{"xfs", "send", "../Reader1", "Common.Status"}, 2},
      {{"xfs", "watch"}, 2},
      {{"xfs", "fly"}, 2},
      {{"xfs", "send", "Nobody", "Common.Status"}, 1},
      {{"xfs", "watch", "Nobody"}, 1},
  };
  for (const auto& c : cases) {
    const auto run = Atmctl(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back();
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;  // one clear line
  }
  EXPECT_EQ(Atmctl({"xfs", "--help"}).exitCode, 0);
}

TEST_F(AtmctlXfs, ListShowsTheEndpoints) {
  const auto run = Atmctl({"xfs", "list"});
  EXPECT_EQ(run.exitCode, 0);
  // The whole output is compared, so any further endpoint in the root would fail the test.
  EXPECT_EQ(run.out, "Reader1  listening\n");
}

TEST_F(AtmctlXfs, WatchPrintsStatusChangesOfTheTypeTheSettingAsks) {
  // The unset case must stay first: a value written by a later case remains in the registry of
  // this root for the rest of the test.
  const struct {
    const char* setting;  // UnsolicitedAsEvent; nullptr: not set
    const char* type;
  } cases[] = {{nullptr, "unsolicited"}, {"dword:1", "event"}, {"dword:0", "unsolicited"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "not set");
    if (c.setting) {
      // The service reads the setting when it starts.
      ASSERT_EQ(Atmctl({"reg", "set", "HKLM\\SOFTWARE\\ATM\\XFS4IoT", "UnsolicitedAsEvent", c.setting}).exitCode, 0);
      // The old service has to end before the new one starts under the same name, and the probe
      // then repeats the check made in SetUp.
      ASSERT_EQ(service.Stop(), 0);
      ASSERT_TRUE(service.Start(BinPath("fake_card_reader_service"), {"SERVICE:Reader1"}));
      testing_support::XfsTestClient probe;
      ASSERT_TRUE(probe.Connect("Reader1"));
    }
    testing_support::ChildProcess watch;
    ASSERT_TRUE(watch.Start(BinPath("atmctl"), {"xfs", "watch", "Reader1"}));
    // The media goes in and out until the watcher, once connected, has seen
    // it arrive.
    const json arrived = {{"header", {{"type", c.type}, {"name", "Common.StatusChangedEvent"}, {"version", "3.0"}}},
                          {"payload", {{"cardReader", {{"media", "present"}}}}}};
    // The loop makes at most 200 passes of 50 ms, about 10 seconds. The file is written every 20
    // passes: "1" at pass 0, "2" at 20, "1" at 40 and so on. If the previous case left "1" in it,
    // the content first changes at pass 20.
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
      if (i % 20 == 0) root.WriteFile("devices/fake_reader_media", i % 40 == 0 ? "1" : "2");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Output is parsed from the start on each pass, and a whole message must equal the expected
      // one, so an additional member would prevent a match. The order of the keys does not matter.
      for (const auto& line : JsonLines(watch.Output())) seen = seen || line == arrived;
    }
    EXPECT_TRUE(seen) << watch.Output();
    // The watcher runs until it is stopped, and this must come before the next case restarts the
    // service.
    watch.Stop();
  }
}

}  // namespace
