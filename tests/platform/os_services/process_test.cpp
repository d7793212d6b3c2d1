/*
 * Checks that a program named by a machine path is started detached, and that unusable paths are
 * refused. The started script reports its parent and its standard streams through a file in the
 * root, which the test polls for.
 */
#include "os/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_root.h"

namespace {

// The script waits for a file the test creates only after the start call has
// returned, so a start that waited for the program would make it time out.
constexpr char kScript[] =
    "#!/bin/sh\n"
    "i=0\n"
    "while [ ! -f \"$ATM_ROOT/go\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
    "if [ -f \"$ATM_ROOT/go\" ]; then r=started; else r=waited; fi\n"
    "echo \"$r $PPID $(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1)\" > \"$ATM_ROOT/report.tmp\"\n"
    "mv \"$ATM_ROOT/report.tmp\" \"$ATM_ROOT/report\"\n";

TEST(StartMachineProgramTest, StartsDetachedWithoutWaiting) {
  testing_support::TestRoot root;
  root.WriteFile("Windows/Sim.exe", kScript);
  // The owner needs execute permission, or the start would be refused like Plain.txt below.
  ASSERT_EQ(chmod((root / "Windows/Sim.exe").c_str(), 0700), 0);

  ASSERT_TRUE(os::StartMachineProgram(L"\\Windows\\Sim.exe"));
  root.WriteFile("go", "");
  std::string report;
  // Waits up to 400 times 25 ms, 10 seconds. The script renames its finished report into place, so
  // a read does not catch half a line.
  for (int i = 0; i < 400 && report.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    report = root.ReadFile("report");
  }
  ASSERT_FALSE(report.empty()) << "the program did not run";
  const std::string self = std::to_string(getpid());
  EXPECT_EQ(report.rfind("started ", 0), 0u) << report;
  // The spaces around the process id keep it from matching part of a longer number.
  EXPECT_EQ(report.find(" " + self + " "), std::string::npos) << "the caller is the parent: " << report;
  EXPECT_NE(report.find(" /dev/null /dev/null"), std::string::npos) << report;
}

TEST(StartMachineProgramTest, RefusesWhatCannotRun) {
  testing_support::TestRoot root;
  root.WriteFile("Windows/Plain.txt", "not a program");
  // In order: no such file, a file without execute permission, a folder, and a path that leaves
  // the root.
  for (const wchar_t* path : {L"\\Windows\\Missing.exe", L"\\Windows\\Plain.txt", L"\\Windows", L"\\..\\bin\\sh"}) {
    EXPECT_FALSE(os::StartMachineProgram(path)) << path;
  }
}

TEST(CurrentProgramPathTest, NamesThisTestProgram) {
  EXPECT_NE(os::CurrentProgramPath().find("platform_os_services_tests"), std::string::npos);
}

}  // namespace
