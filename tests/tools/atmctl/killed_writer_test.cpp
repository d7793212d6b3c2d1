// atmctl killed with SIGKILL at moments spread over its run while it writes:
// a registry import is all or nothing and the database passes SQLite's check;
// an NVRAM write leaves the area with the old bytes or the new, never a mix.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "database_check.h"
#include "test_root.h"

namespace {

using testing_support::BinPath;

// How long `atmctl args` takes to its end, in microseconds.
long RunMicroseconds(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  const auto result = child_process::RunProgram(BinPath("atmctl"), args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

// Starts `atmctl args` and kills it after `delayUs`, or lets it end when it
// is faster.
void KillAfter(const std::vector<std::string>& args, long delayUs) {
  child_process::ChildProcess atmctl;
  ASSERT_TRUE(atmctl.Start(BinPath("atmctl"), args));
  std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
  kill(atmctl.pid(), SIGKILL);
  atmctl.Wait(10000);
}

constexpr int kRounds = 12;

TEST(KilledAtmctl, RegistryImportIsAllOrNothing) {
  testing_support::TestRoot root;
  constexpr int kValues = 3000;
  auto importFile = [&](int generation) {
    std::string text = "REGEDIT4\n\n[HKLM\\SOFTWARE\\KillTest]\n";
    for (int i = 0; i < kValues; ++i) text += "\"v" + std::to_string(i) + "\"=\"g" + std::to_string(generation) + "\"\n";
    root.WriteFile("import.reg", text);
    return (root / "import.reg").string();
  };
  const long fullRunUs = RunMicroseconds({"reg", "import", importFile(0)});
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    KillAfter({"reg", "import", importFile(round)}, fullRunUs * round / kRounds);
    EXPECT_EQ(testing_support::DatabaseIntegrity(root / "registry.db"), "ok");

    const auto exported = child_process::RunProgram(BinPath("atmctl"), {"reg", "export", "HKLM\\SOFTWARE\\KillTest"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    std::set<std::string> generations;
    int values = 0;
    std::istringstream lines(exported.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("\"v", 0) != 0) continue;
      ++values;
      generations.insert(line.substr(line.find('=') + 1));
    }
    EXPECT_EQ(values, kValues);
    EXPECT_EQ(generations.size(), 1u) << "values of several imports side by side";
  }
}

TEST(KilledAtmctl, NvramWriteLeavesTheOldOrTheNewBytes) {
  testing_support::TestRoot root;
  auto write = [](int round) {
    return std::vector<std::string>{"nvram", "write", "3", "0", "hex:" + std::string(2 * 4096, "0123456789ABCDEF"[round % 16])};
  };
  const long fullRunUs = RunMicroseconds(write(0));
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    KillAfter(write(round), fullRunUs * round / kRounds);
    const std::string area = root.ReadFile("nvram/system3.bin");
    ASSERT_EQ(area.size(), 4096u);
    EXPECT_EQ(area.find_first_not_of(area[0]), std::string::npos) << "bytes of two writes in one area";
  }
}

}  // namespace
