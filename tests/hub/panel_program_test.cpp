// atmhub's browser panel as a program: its page on the publisher's port, the
// live WebSocket refused to pages of other origins, changes of the machine
// pushed without being asked for, and actions answered.
#include <algorithm>
#include <chrono>
#include <functional>

#include <fcntl.h>

#include "hub_fixture.h"
#include "os/device_root.h"
#include "os/locked_file.h"
#include "panel/panel_actions.h"
#include "raw_clients.h"
#include "panel/trace_follower.h"

namespace hub_testing {
namespace {

using nlohmann::json;
using ws_client::ReadResult;
using ws_client::WebSocketClient;

bool IsSection(const json& message, const std::string& name) {
  return message["type"] == "section" && message["name"] == name;
}

TEST_F(HubTest, PanelPageAndItsLiveLink) {
  StartHub();
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  const auto upgrade = UpgradeHeaders();
  const auto withOrigin = [](const std::string& origin) { return UpgradeHeaders(origin); };
  EXPECT_EQ(HttpStatus(port, "/", {}), 200);
  EXPECT_EQ(HttpStatus(port, "/main.js", {}), 200);
  EXPECT_EQ(HttpStatus(port, "/../share/atm/config/defaults.reg", {}), 404);
  EXPECT_EQ(HttpStatus(port, "/panel", {}), 400);
  EXPECT_EQ(HttpStatus(port, "/panel", withOrigin("http://evil.example")), 403);
  EXPECT_EQ(HttpStatus(port, "/panel", withOrigin("http://127.0.0.1:" + std::to_string(port + 1))), 403);
  EXPECT_EQ(HttpStatus(port, "/panel/deeper", upgrade), 404);
  EXPECT_EQ(HttpStatus(port, "/panel", withOrigin(own)), 101);

  WebSocketClient panel;
  ws_client::ClientOptions options;
  options.origin = own;
  ASSERT_TRUE(panel.Connect(LoopbackUri(port, "/panel"), options)) << panel.error();
  // First the limits the page keeps to, then every section.
  std::string first;
  ASSERT_EQ(panel.Read(first, 5000), ReadResult::Message);
  const json limits = json::parse(first);
  EXPECT_EQ(limits["type"], "limits");
  EXPECT_EQ(limits["traceLines"], atmhub::panel::TraceFollower::kTraceLines);
  EXPECT_EQ(limits["cardFileBytes"], atmhub::panel::kMaxCardFileBytes);
  const json cards = ReadUntil(panel, [](const json& m) { return IsSection(m, "cards"); });
  ASSERT_FALSE(cards.is_null());
  EXPECT_NE(std::find(cards["data"]["names"].begin(), cards["data"]["names"].end(), "chip_and_mag"),
            cards["data"]["names"].end());

  // A refused action is answered with its reason, and nothing happens.
  ASSERT_TRUE(panel.Send(R"({"id": 7, "action": "reader.dip", "card": "../../registry"})"));
  json reply = ReadUntil(panel, [](const json& m) { return m["type"] == "reply"; });
  EXPECT_EQ(reply["id"], 7);
  EXPECT_EQ(reply["ok"], false);
  ASSERT_TRUE(panel.Send("not json"));
  reply = ReadUntil(panel, [](const json& m) { return m["type"] == "reply"; });
  EXPECT_EQ(reply["ok"], false);

  // A card pushed in by a page, and one pushed in by atmctl: both reach the
  // page as a new reader section, without the page asking.
  ASSERT_TRUE(panel.Send(R"({"id": 8, "action": "reader.insert", "card": "chip_and_mag"})"));
  reply = ReadUntil(panel, [](const json& m) { return m["type"] == "reply"; });
  EXPECT_EQ(reply["id"], 8);
  EXPECT_EQ(reply["ok"], true) << reply.dump();
  json reader = ReadUntil(panel, [](const json& m) { return IsSection(m, "reader") && !m["data"]["card"].is_null(); });
  ASSERT_FALSE(reader.is_null());
  EXPECT_EQ(reader["data"]["card"]["chip"], true);
  EXPECT_EQ(testing_support::RunProgram(testing_support::BinPath("atmctl"), {"reader", "withdraw"}).exitCode, 0);
  reader = ReadUntil(panel, [](const json& m) { return IsSection(m, "reader") && m["data"]["card"].is_null(); });
  EXPECT_FALSE(reader.is_null());
  EXPECT_EQ(testing_support::RunProgram(testing_support::BinPath("atmctl"), {"board", "door", "open"}).exitCode, 0);
  const json board =
      ReadUntil(panel, [](const json& m) { return IsSection(m, "board") && m["data"]["safeDoorOpen"] == true; });
  EXPECT_FALSE(board.is_null());
}

// An action that waits (here on the reader's lock, held by another program)
// holds up neither the sections of the rest of the machine nor the page.
TEST_F(HubTest, AnActionThatWaitsDelaysNoSectionUpdate) {
  StartHub();
  WebSocketClient panel;
  ws_client::ClientOptions options;
  options.origin = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(panel.Connect(LoopbackUri(port, "/panel"), options)) << panel.error();
  ASSERT_FALSE(ReadUntil(panel, [](const json& m) { return IsSection(m, "board"); }).is_null());

  auto held = std::make_unique<os::LockedFile>(os::RootPath("devices/reader.lock"), O_RDWR | O_CREAT,
                                               os::LockedFile::Lock::Exclusive);
  ASSERT_GE(held->fd(), 0);
  ASSERT_TRUE(panel.Send(R"({"id": 9, "action": "reader.withdraw"})"));
  EXPECT_EQ(testing_support::RunProgram(testing_support::BinPath("atmctl"), {"board", "door", "open"}).exitCode, 0);
  bool replied = false;
  const json board = ReadUntil(panel, [&replied](const json& m) {
    replied = replied || m["type"] == "reply";
    return IsSection(m, "board") && m["data"]["safeDoorOpen"] == true;
  });
  EXPECT_FALSE(board.is_null()) << "the door's change waited for the action";
  EXPECT_FALSE(replied) << "the action did not wait on the lock";

  held.reset();
  const json reply = ReadUntil(panel, [](const json& m) { return m["type"] == "reply"; });
  EXPECT_EQ(reply["id"], 9);
}

}  // namespace
}  // namespace hub_testing
