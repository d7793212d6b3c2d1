// The panel hub through the turns that broke it: a page closing and another
// opening while a read for the first is under way, a slow page dropped in the
// middle of a broadcast, and a terminal simulator restart that the root watch
// sees before the old connection's end. The server thread is an io_context
// the test steps, so each turn happens in the one order the test sets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/recording_peer.h"
#include "fakes/scripted_terminal.h"
#include "fakes/stepped_io.h"
#include "panel/panel_hub.h"
#include "test_root.h"

namespace atmhub::panel {
namespace {

using hub_fakes::RecordingPeer;
using hub_fakes::ScriptedTerminal;
using nlohmann::json;

// The titles of the terminal sections among `texts`, in order.
std::vector<std::string> TerminalTitles(const std::vector<std::string>& texts) {
  std::vector<std::string> titles;
  for (const std::string& text : texts) {
    const json message = json::parse(text);
    if (message["type"] == "section" && message["name"] == "terminal") {
      titles.push_back(message["data"].value("title", ""));
    }
  }
  return titles;
}

class PanelHubLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    terminal.SetOutput("state", "title=first\n");
    ASSERT_TRUE(terminal.Start());
    ASSERT_TRUE(hub.Start());
  }
  void TearDown() override { hub.Stop(); }

  std::shared_ptr<RecordingPeer> OpenPage() {
    auto page = RecordingPeer::Open(hub.Connect());
    EXPECT_TRUE(page->open());
    return page;
  }

  testing_support::TestRoot root;
  ScriptedTerminal terminal;
  hub_fakes::SteppedIo io;
  PanelHub hub{io.context()};
};

// The read started for the first page comes back after that page closed and
// another opened: what it read is older than the second page, which must
// only see what was read for it.
TEST_F(PanelHubLifetime, AReadForAClosedPageNeverReachesTheNextOne) {
  terminal.HoldAnswers();
  auto first = OpenPage();
  ASSERT_TRUE(io.RunUntil([&] { return terminal.held() == 1; })) << "the first page's read never asked the terminal";
  first->Leave();
  terminal.SetOutput("state", "title=second\n");
  auto second = OpenPage();
  terminal.ReleaseAnswers();

  ASSERT_TRUE(io.RunUntil([&] { return !TerminalTitles(second->received()).empty(); }));
  EXPECT_EQ(TerminalTitles(second->received()), std::vector<std::string>{"second"});
}

// The middle one of three pages stops reading and is dropped by the first
// message of a broadcast, its close running inside the send: the pages on
// either side get that broadcast and every later one.
TEST_F(PanelHubLifetime, ASlowPageDroppedInABroadcastCostsTheOthersNothing) {
  auto before = OpenPage();
  auto slow = OpenPage();
  auto after = OpenPage();
  for (const auto& page : {before, slow, after}) page->TakeReceived();
  slow->StopReading();

  // The first read after the pages opened publishes every section.
  ASSERT_TRUE(io.RunUntil([&] { return !before->received().empty(); }));
  EXPECT_TRUE(slow->ended());
  EXPECT_EQ(TerminalTitles(before->received()), std::vector<std::string>{"first"});
  EXPECT_EQ(after->received(), before->received());

  terminal.SetOutput("state", "title=later\n");
  terminal.Send("changed\n");
  ASSERT_TRUE(io.RunUntil([&] { return TerminalTitles(before->received()).size() == 2; }));
  EXPECT_EQ(TerminalTitles(before->received()).back(), "later");
  EXPECT_EQ(after->received(), before->received());
  EXPECT_TRUE(slow->received().empty());
}

// The simulator goes and a new one takes its socket; the hub hears of the
// new socket before it reads the end of the old connection. The page still
// follows the simulator: the new one's lines wake the terminal section.
TEST_F(PanelHubLifetime, ASimulatorRestartSeenFirstByTheRootWatchIsFollowed) {
  auto page = OpenPage();
  ASSERT_TRUE(io.RunUntil([&] { return TerminalTitles(page->received()).size() == 1; }));
  io.RunUntilIdle();

  ScriptedTerminal restarted;
  restarted.SetOutput("state", "title=restarted\n");
  terminal.Stop();
  ASSERT_TRUE(restarted.Start());
  ASSERT_TRUE(io.RunUntil([&] { return restarted.watches() > 0; })) << "no watch connection to the new simulator";
  ASSERT_TRUE(io.RunUntil([&] { return TerminalTitles(page->received()).size() == 2; }));
  EXPECT_EQ(TerminalTitles(page->received()).back(), "restarted");

  restarted.SetOutput("state", "title=changed\n");
  restarted.Send("changed\n");
  ASSERT_TRUE(io.RunUntil([&] { return TerminalTitles(page->received()).size() == 3; }));
  EXPECT_EQ(TerminalTitles(page->received()).back(), "changed");
}

}  // namespace
}  // namespace atmhub::panel
