// The board stand-in's sensors, switches, guide lights and function keys.
#include <gtest/gtest.h>

#include "PX7100DLL.h"
#include "board_state.h"
#include "test_root.h"

namespace {

// No state file is written here, and the init calls must still return 1: a missing file is a
// normal start, unlike a malformed one.
TEST(BoardStateTest, MissingStateFileMeansDefaults) {
  testing_support::TestRoot root;
  EXPECT_EQ(SIUInit(), 1);
  EXPECT_EQ(FDKInit(), 1);
  EXPECT_EQ(IsSafeDoorOpen(), 0);
  EXPECT_EQ(IsADASwitchOn(), 0);
  EXPECT_EQ(IsOperatorSwitchOn(), 0);
  EXPECT_EQ(IsShutdownSwitchOn(), 0);
  EXPECT_EQ(GetFunctionKeyCode(), 0);
}

TEST(BoardStateTest, SensorsFollowTheStateFileAndClearingChangesIt) {
  testing_support::TestRoot root;
  root.WriteFile("devices/board.json",
                 R"({"safeDoorOpen": true, "adaSwitchOn": true, "operatorSwitchOn": true, "shutdownSwitchOn": true})");
  EXPECT_EQ(IsSafeDoorOpen(), 1);
  EXPECT_EQ(IsADASwitchOn(), 1);
  ClearOperatorSwitch();
  ClearShutdownSwitch();
  SetGuideLight(3, 1);
  EXPECT_EQ(IsOperatorSwitchOn(), 0);
  EXPECT_EQ(IsShutdownSwitchOn(), 0);
  // Reads the file back to see what the calls above stored. The door must still be open, so
  // clearing a switch or setting a light keeps the other fields.
  board_files::BoardState state;
  ASSERT_TRUE(board_files::ReadBoardState(state));
  EXPECT_TRUE(state.safeDoorOpen);
  EXPECT_EQ(state.guideLights.at(3), 1);
}

TEST(BoardStateTest, FunctionKeysComeOldestFirstAndCanBeDiscarded) {
  testing_support::TestRoot root;
  root.WriteFile("devices/board.json", R"({"functionKeys": [27, 20, 16]})");
  // Each call takes the key it returns out of the queue, so 20 comes next and only 16 is left for
  // the clear to discard.
  EXPECT_EQ(GetFunctionKeyCode(), 27);
  EXPECT_EQ(GetFunctionKeyCode(), 20);
  ClearFunctionKeyBuffer();
  EXPECT_EQ(GetFunctionKeyCode(), 0);
}

TEST(BoardStateTest, MalformedStateReadsAsDefaultsAndIsLeftAlone) {
  testing_support::TestRoot root;
  // One case each for broken syntax, a wrong value type, a key code out of range and a top level
  // that is not an object.
  const char* malformed[] = {"{not json", R"({"safeDoorOpen": "yes"})", R"({"functionKeys": [300]})", "[]"};
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    root.WriteFile("devices/board.json", text);
    EXPECT_EQ(SIUInit(), 0);
    EXPECT_EQ(IsSafeDoorOpen(), 0);
    EXPECT_EQ(GetFunctionKeyCode(), 0);
    // This call normally changes the state. On a malformed file it must write nothing, so that the
    // text stays as it was.
    ClearFunctionKeyBuffer();
    EXPECT_EQ(root.ReadFile("devices/board.json"), text);
  }
}

}  // namespace
