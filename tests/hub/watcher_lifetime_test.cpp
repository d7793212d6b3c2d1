// The panel's watchers stopped and started again, on an io_context the test
// steps: the root watch started a second time, and the terminal watch
// restarted from inside one of its own changes.
#include <gtest/gtest.h>

#include <string>

#include "fakes/scripted_terminal.h"
#include "fakes/stepped_io.h"
#include "panel/root_watch.h"
#include "panel/terminal_watch.h"
#include "test_root.h"

namespace atmhub::panel {
namespace {

TEST(RootWatchLifetime, StartedAgainItStillWakesItsSections) {
  testing_support::TestRoot root;
  hub_fakes::SteppedIo io;
  Sections woken;
  RootWatch watch(io.context(), [&](Sections sections) { woken |= sections; });
  ASSERT_TRUE(watch.Start());
  watch.Stop();
  ASSERT_TRUE(watch.Start());

  root.WriteFile("devices/screen.input", "RESET\n");
  EXPECT_TRUE(io.RunUntil([&] { return woken.test(static_cast<std::size_t>(Section::Screen)); }));
}

// A change made while the watch was reporting the one before is read at
// once, and its report waits in the queue; the watch is stopped and started
// again before it runs. That report is of the earlier start: the new start
// says nothing of it.
TEST(RootWatchLifetime, AReportOfTheEarlierStartIsDropped) {
  testing_support::TestRoot root;
  hub_fakes::SteppedIo io;
  Sections woken;
  bool changedAgain = false;
  RootWatch watch(io.context(), [&](Sections sections) {
    woken |= sections;
    if (!changedAgain) root.WriteFile("devices/board.json", "{}");
    changedAgain = true;
  });
  ASSERT_TRUE(watch.Start());
  root.WriteFile("devices/screen.input", "RESET\n");
  ASSERT_TRUE(io.RunUntil([&] { return changedAgain; }));

  watch.Stop();
  ASSERT_TRUE(watch.Start());
  woken.reset();
  io.RunUntilIdle();
  EXPECT_TRUE(woken.none()) << woken;
}

// Stopped and started again from inside a change while the old connection
// has more lines waiting: none of them is taken for news of the new one.
TEST(TerminalWatchLifetime, ARestartLeavesNothingOfTheOldConnection) {
  testing_support::TestRoot root;
  hub_fakes::ScriptedTerminal terminal;
  ASSERT_TRUE(terminal.Start());
  hub_fakes::SteppedIo io;
  int changes = 0;
  TerminalWatch* self = nullptr;
  TerminalWatch watch(io.context(), [&] {
    // Connected, "ok", "a": restart, as a page closing and another opening
    // at once do.
    if (++changes == 3) {
      self->Stop();
      self->Connect();
    }
  });
  self = &watch;
  watch.Connect();
  ASSERT_TRUE(io.RunUntil([&] { return terminal.watches() == 1; }));
  terminal.Send("a\nb\nc\nd\n");
  // Connected again, and the new connection's "ok".
  ASSERT_TRUE(io.RunUntil([&] { return changes == 5; }));
  terminal.Stop();
  ASSERT_TRUE(io.RunUntil([&] { return changes == 6; })) << "the end of the new connection was not seen";
  io.RunUntilIdle();
  EXPECT_EQ(changes, 6);
  EXPECT_EQ(terminal.watches(), 2u);
}

}  // namespace
}  // namespace atmhub::panel
