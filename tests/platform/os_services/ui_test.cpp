/*
 * Checks that a message box becomes a line on standard error and that a sound file is handed to an
 * external player. The player is replaced by a script that records its arguments, one per line.
 */
#include "os/ui.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_root.h"

namespace {

TEST(MessageBoxTest, WritesOneLineToStandardError) {
  testing::internal::CaptureStderr();
  os::ShowMessageBox(L"Korrin", L"Master password\nreset done ✓");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Korrin: Master password reset done ✓\n");
}

TEST(PlaySoundTest, HandsTheMappedFileToThePlayer) {
  testing_support::TestRoot root;
  // A stand-in player on PATH records its arguments.
  root.WriteFile("bin/aplay", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$ATM_ROOT/played.tmp\"\n"
                              "mv \"$ATM_ROOT/played.tmp\" \"$ATM_ROOT/played\"\n");
  ASSERT_EQ(chmod((root / "bin/aplay").c_str(), 0700), 0);
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", ((root / "bin").string() + ":" + oldPath).c_str(), 1);

  os::PlaySoundAsync(L"\\ATM\\Missing.wav");  // no file: nothing happens
  // The name holds spaces and a semicolon; it must reach the player as one argument and not be
  // read by a shell.
  root.WriteFile("ATM/DING; rm -rf x.WAV", "RIFF");
  os::PlaySoundAsync(L"\\ATM\\DING; rm -rf x.WAV");
  std::string played;
  for (int i = 0; i < 400 && played.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    played = root.ReadFile("played");
  }
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(played, "-q\n" + (root / "ATM/DING; rm -rf x.WAV").string() + "\n");
}

}  // namespace
