// atmctl reader chip-source: the choice kept in the reader state, what
// `atmctl reader` shows of it (a PC/SC failure named and said in words), and
// its answers to bad input.
#include <gtest/gtest.h>

#include <cstdlib>

#include "child_process.h"
#include "reader_test_support.h"
#include "test_root.h"

namespace {

using namespace reader_testing;

class AtmctlChipSourceTest : public ::testing::Test {
 protected:
  testing_support::RunResult Atmctl(std::vector<std::string> args) {
    args.insert(args.begin(), "reader");
    // A PC/SC socket where no pcscd listens: the PC/SC service is not running.
    return testing_support::RunProgram(testing_support::BinPath("atmctl"), args,
                                       {{"PCSCLITE_CSOCK_NAME", root_.path().string() + "/no-pcscd.comm"}});
  }

  testing_support::TestRoot root_;
};

TEST_F(AtmctlChipSourceTest, KeepsTheChoiceAndShowsThePcscReader) {
  EXPECT_NE(Atmctl({"status"}).out.find("chip source: simulated"), std::string::npos);

  // A card of the simulated source does not stay in when the source changes.
  ASSERT_EQ(Atmctl({"insert", "--atr", "3B00"}).exitCode, 0);
  ASSERT_EQ(Atmctl({"chip-source", "pcsc", "Desk Reader 00 00", "--stripe", "mag_only"}).exitCode, 0);
  auto s = CurrentState();
  EXPECT_TRUE(s.chipSource.pcsc);
  EXPECT_EQ(s.chipSource.reader, "Desk Reader 00 00");
  EXPECT_EQ(s.chipSource.stripe[1], "4000000000000002=29121010000000000000");
  EXPECT_FALSE(s.card);

  // `atmctl reader` alone shows what `atmctl reader status` does.
  for (const std::vector<std::string>& command : {std::vector<std::string>{"status"}, std::vector<std::string>{}}) {
    const std::string shown = Atmctl(command).out;
    EXPECT_NE(shown.find("chip source: pcsc, reader \"Desk Reader 00 00\", stripe 3 track(s)"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("pcsc reader: pcscd is not running (SCARD_E_NO_SERVICE)"), std::string::npos) << shown;
  }

  ASSERT_EQ(Atmctl({"chip-source", "pcsc"}).exitCode, 0);
  s = CurrentState();
  EXPECT_EQ(s.chipSource.reader, "") << "the first reader";
  EXPECT_FALSE(s.chipSource.stripe[1]) << "a chip-only card";

  ASSERT_EQ(Atmctl({"chip-source", "simulated"}).exitCode, 0);
  EXPECT_FALSE(CurrentState().chipSource.pcsc);
}

TEST_F(AtmctlChipSourceTest, RefusesBadArguments) {
  const std::vector<std::vector<std::string>> bad = {
      {"chip-source"},
      {"chip-source", "usb"},
      {"chip-source", "simulated", "extra"},
      {"chip-source", "pcsc", "A", "B"},
      {"chip-source", "pcsc", "--stripe"},
      {"chip-source", "pcsc", "--stripe", "no_such_card"},
      {"chip-source", "pcsc", "--bogus"},
  };
  for (const auto& args : bad) {
    const auto result = Atmctl(args);
    EXPECT_EQ(result.exitCode, 2) << args.back();
    EXPECT_NE(result.err.find("atmctl: "), std::string::npos) << args.back();
  }
  EXPECT_FALSE(CurrentState().chipSource.pcsc);
  const auto help = Atmctl({"chip-source", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: atmctl reader chip-source"), std::string::npos);
}

}  // namespace
