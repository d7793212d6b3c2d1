// atmctl status: what it reports for a root where nothing runs, for one where
// a service and the simulators run, and its exit statuses; every program on a
// root that does not exist or was never initialised.
#include <gtest/gtest.h>

#include <filesystem>

#include "child_process.h"
#include "polling.h"
#include "test_root.h"

namespace {

using testing_support::BinPath;
using testing_support::RunProgram;
using testing_support::RunResult;

RunResult Atmctl(const std::vector<std::string>& args) { return RunProgram(BinPath("atmctl"), args, {}, 20000); }

// Polls `atmctl status` until its output holds every one of `texts` (the
// programs started by a test need a moment to come up); returns the last output.
std::string StatusOnceItShows(const std::vector<std::string>& texts) {
  std::string out;
  testing_support::WaitUntil([&] {
    out = Atmctl({"status"}).out;
    for (const auto& text : texts) {
      if (out.find(text) == std::string::npos) return false;
    }
    return true;
  });
  return out;
}

TEST(AtmctlStatus, ReportsNothingRunningInAnIdleRoot) {
  testing_support::TestRoot root;
  // An endpoint left behind by a service that ended answers nobody.
  root.WriteFile("xfs/Gone.sock", "");
  const RunResult run = Atmctl({"status"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("device root: " + root.path().string()), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Gone: not running"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("terminal simulator: not running"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("PIN pad window: not running"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("card reader: plugged in, no card"), std::string::npos) << run.out;
}

TEST(AtmctlStatus, ShowsRunningServicesWithTheirStatusAndTheSimulators) {
  testing_support::TestRoot root;
  root.WriteFile("devices/fake_reader_media", "1");
  testing_support::ChildProcess service, terminal, pinpad;
  ASSERT_TRUE(terminal.Start(BinPath("vexbox"), {"--headless"}));
  ASSERT_TRUE(pinpad.Start(BinPath("mypinpad"), {}));
  ASSERT_TRUE(service.Start(BinPath("fake_card_reader_service"), {"SERVICE:Reader1"}));
  ASSERT_EQ(Atmctl({"reader", "unplug"}).exitCode, 0);
  ASSERT_EQ(Atmctl({"reader", "insert", "--track2", "4000000000000002=2912"}).exitCode, 0);

  const std::string out = StatusOnceItShows(
      {"PIN pad window: running", "terminal simulator: running", "Reader1: running: device online", "media present"});
  const auto at = out.find("Reader1:");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string reader = out.substr(at, out.find('\n', at) - at);
  EXPECT_EQ(reader.rfind("Reader1: running: device online", 0), 0u) << out;
  EXPECT_NE(reader.find("media present"), std::string::npos) << out;
  EXPECT_NE(out.find("terminal simulator: running (window Vexbox_"), std::string::npos) << out;
  EXPECT_NE(out.find("PIN pad window: running (window "), std::string::npos) << out;
  EXPECT_NE(out.find("card reader: unplugged, card inside"), std::string::npos) << out;

  // Once the service has ended it is no longer reported as running.
  EXPECT_EQ(service.Stop(), 0);
  const std::string after = Atmctl({"status"}).out;
  EXPECT_EQ(after.find("Reader1: running"), std::string::npos) << after;
}

TEST(AtmctlStatus, ExitStatuses) {
  testing_support::TestRoot root;
  EXPECT_EQ(Atmctl({"status", "extra"}).exitCode, 2);
  const RunResult help = Atmctl({"status", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Examples:"), std::string::npos);
}

// Every program and every atmctl command but `root init` refuses a root that
// does not exist or was never initialised, says so, and creates nothing.
TEST(UnusableRoot, EveryProgramRefusesItAndCreatesNothing) {
  testing_support::TestRoot scratch;
  const std::filesystem::path missing = scratch.path() / "mistyped";
  const std::filesystem::path uninitialised = scratch.path() / "empty";
  std::filesystem::create_directory(uninitialised);
  const std::vector<std::vector<std::string>> commands = {
      {"atmctl", "status"},
      {"atmctl", "reg", "set", "HKLM\\SOFTWARE\\ATM\\DEVINFO\\IDC", "BaudRate", "dword:9600"},
      {"atmctl", "reg", "get", "HKLM\\SOFTWARE\\ATM"},
      {"atmctl", "reader", "dip"},
      {"atmctl", "board", "door", "open"},
      {"atmctl", "nvram", "read", "5", "26", "8"},
      {"atmctl", "pinpad", "start"},
      {"atmctl", "xfs", "send", "CardReader1", "Common.Status"},
      {"atmctl", "root", "path"},
      {"VELDRIXCE", "SERVICE:CardReader1"},
      {"QL_DOD4OR", "SERVICE:TextTerminal1"},
      {"Korrin"},
      {"vexbox", "--headless"},
      {"mypinpad"},
      {"atmhub", "--port", "0"},
  };
  struct Root {
    std::filesystem::path path;
    const char* says;
  };
  for (const Root& root : {Root{missing, "does not exist (create it with 'atmctl root init')"},
                           Root{uninitialised, "was never initialised (create it with 'atmctl root init')"}}) {
    for (const auto& command : commands) {
      const std::string line = root.path.filename().string() + ": " + testing::PrintToString(command);
      const RunResult run = RunProgram(BinPath(command[0]), {command.begin() + 1, command.end()},
                                       {{"ATM_ROOT", root.path.string()}}, 20000);
      EXPECT_EQ(run.exitCode, 1) << line << "\n" << run.err;
      EXPECT_NE(run.err.find("the device root " + root.path.string() + " " + root.says), std::string::npos)
          << line << "\n" << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(std::filesystem::is_empty(uninitialised));
  }
  // Help needs no root; `root init` makes one the programs accept.
  EXPECT_EQ(RunProgram(BinPath("atmctl"), {"reader", "--help"}, {{"ATM_ROOT", missing.string()}}).exitCode, 0);
  const RunResult init = RunProgram(BinPath("atmctl"), {"root", "init"}, {{"ATM_ROOT", uninitialised.string()}}, 30000);
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_EQ(RunProgram(BinPath("atmctl"), {"status"}, {{"ATM_ROOT", uninitialised.string()}}).exitCode, 0);
}

}  // namespace
