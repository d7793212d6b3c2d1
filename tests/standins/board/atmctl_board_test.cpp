// atmctl's nvram and board commands and its board step of `root init`, run
// as a separate program on a private device root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PX7100DLL.h"
#include "child_process.h"
#include "test_root.h"

namespace {

using testing_support::BinPath;
using testing_support::RunProgram;
using testing_support::RunResult;

// Each call is a process of its own, so one command can pass state to the next only through the
// files of the device root.
RunResult Atmctl(const std::vector<std::string>& args) { return RunProgram(BinPath("atmctl"), args); }

TEST(AtmctlNvramTest, WriteThenReadShowsHexAndText) {
  testing_support::TestRoot root;
  ASSERT_EQ(Atmctl({"nvram", "write", "3", "384", "text:ZKZKZK"}).exitCode, 0);
  // 0x186 is 390, that is 384 + 6, so these two bytes follow directly on the six letters. system3
  // and 3 name the same area.
  ASSERT_EQ(Atmctl({"nvram", "write", "system3", "0x186", "hex:00FF"}).exitCode, 0);
  const RunResult read = Atmctl({"nvram", "read", "3", "383", "9"});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  // The read covers offsets 383 to 391: one untouched zero byte, the six letters, then 00 and FF.
  // Bytes that are not printable appear as dots in the text line.
  EXPECT_EQ(read.out, "hex:  00 5A 4B 5A 4B 5A 4B 00 FF\ntext: .ZKZKZK..\n");
  // The board library sees the same bytes.
  auto* area = static_cast<const char*>(GetSystemAddr(3, 4096));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(std::string(area + 384, 6), "ZKZKZK");
  // Gives back what GetSystemAddr returned. The cast is needed only because the test holds the
  // pointer as const.
  FreeSystemAddr(const_cast<char*>(area));
}

TEST(AtmctlNvramTest, BadArgumentsExitWith2AndWriteNothing) {
  testing_support::TestRoot root;
  // The range cases miss by a single byte: 4090 + 7 and 4095 + 2 both end at 4097, past an area of
  // 4096 bytes. hex:ABC has an odd number of digits, and ZK lacks the text: or hex: prefix.
  const std::vector<std::vector<std::string>> cases = {
      {"nvram"},
      {"nvram", "erase"},
      {"nvram", "read", "5", "26"},
      {"nvram", "read", "area5", "26", "8"},
      {"nvram", "read", "5", "-1", "8"},
      {"nvram", "read", "5", "4090", "7"},
      {"nvram", "read", "5", "0", "0"},
      {"nvram", "write", "5", "4095", "text:AB"},
      {"nvram", "write", "5", "0", "hex:ABC"},
      {"nvram", "write", "5", "0", "hex:XY"},
      {"nvram", "write", "5", "0", "text:"},
      {"nvram", "write", "5", "0", "ZK"},
      {"nvram", "log", "--last"},
      {"nvram", "log", "--last", "x"},
  };
  for (const auto& args : cases) {
    const RunResult r = Atmctl(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.exitCode, 2) << joined;
    // Position 0 means that the message starts with the program name; the next check allows
    // exactly one line.
    EXPECT_EQ(r.err.find("atmctl: "), 0u) << joined;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined;
  }
  // Not even an empty area file may appear, so the arguments must be checked before the area is
  // created.
  EXPECT_FALSE(std::filesystem::exists(root / "nvram/system5.bin"));
}

TEST(AtmctlNvramTest, LogDecodesRecordsOldestFirst) {
  testing_support::TestRoot root;
  // A record is a type letter, three bytes for hour, minute and second (0x0E, 0x03, 0x1B is
  // 14:03:27), two digits each for device and operation, a 7-character code and up to 16
  // characters of text: 1 + 3 + 4 + 7 + 16 = 31.
  const std::string first = std::string("O\x0E\x03\x1B") + "5301" + "0000000" + "System OK!!";
  // The length 4 is needed because the minute is a zero byte, at which a plain C string would end
  // after two characters.
  std::string second = std::string("F\x09\x00\x05", 4) + "5329" + "3A51200" + "ABCDEFGHIJKLMNOP";
  std::string firstRecord = first;
  // The first record has only 26 bytes. It is filled up with zeros, which must not show in the
  // printed text.
  firstRecord.resize(31, '\0');
  ASSERT_EQ(WriteLogNVRAM(reinterpret_cast<const BYTE*>(firstRecord.data()), 31, 0), 0);
  ASSERT_EQ(WriteLogNVRAM(reinterpret_cast<const BYTE*>(second.data()), 31, 0), 0);

  const RunResult all = Atmctl({"nvram", "log"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out,
            "1  O  14:03:27  device=53  operation=01  code=0000000  text=\"System OK!!\"\n"
            "2  F  09:00:05  device=53  operation=29  code=3A51200  text=\"ABCDEFGHIJKLMNOP\"\n");
  const RunResult last = Atmctl({"nvram", "log", "--last", "1"});
  // The record keeps its number 2; numbering does not start again at the first line shown.
  EXPECT_EQ(last.out, "2  F  09:00:05  device=53  operation=29  code=3A51200  text=\"ABCDEFGHIJKLMNOP\"\n");
  root.WriteFile("nvram/eventlog.bin", "garbage");
  // A damaged log exits with 1, unlike wrong arguments, which exit with 2.
  EXPECT_EQ(Atmctl({"nvram", "log"}).exitCode, 1);
}

TEST(AtmctlBoardTest, DoorKeysAndTypeReachTheBoardLibrary) {
  testing_support::TestRoot root;
  ASSERT_EQ(Atmctl({"board", "door", "open"}).exitCode, 0);
  ASSERT_EQ(Atmctl({"board", "fkey", "27"}).exitCode, 0);
  ASSERT_EQ(Atmctl({"board", "fkey", "20"}).exitCode, 0);
  ASSERT_EQ(Atmctl({"board", "type", "11"}).exitCode, 0);
  const RunResult status = Atmctl({"board", "status"});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  EXPECT_NE(status.out.find("safe door: open\n"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("pending function keys: 27 20\n"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("board type: 11\n"), std::string::npos) << status.out;

  EXPECT_EQ(IsSafeDoorOpen(), 1);
  // The library runs in the test process and still gets 27, the key queued first by a separate
  // atmctl process.
  EXPECT_EQ(GetFunctionKeyCode(), 27);
  const std::string block = root.ReadFile("phys/41500000.bin");
  ASSERT_EQ(block.size(), 76u);
  // Type 11 is 0x0B, stored at offset 8 as four bytes with the lowest first. The explicit length
  // keeps the zero bytes in the expected string.
  EXPECT_EQ(block.substr(8, 4), std::string("\x0B\0\0\0", 4));

  ASSERT_EQ(Atmctl({"board", "door", "closed"}).exitCode, 0);
  EXPECT_EQ(IsSafeDoorOpen(), 0);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"board", "door", "ajar"}, {"board", "fkey", "256"}, {"board", "type", "-1"}, {"board", "lights"}}) {
    EXPECT_EQ(Atmctl(args).exitCode, 2) << args[1];
  }
}

TEST(AtmctlBoardTest, RootInitCreatesTheRegisterBlockAndDefaultState) {
  testing_support::TestRoot root;
  const RunResult init = Atmctl({"root", "init"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  const std::string block = root.ReadFile("phys/41500000.bin");
  ASSERT_EQ(block.size(), 76u);
  EXPECT_EQ(block.substr(8, 4), std::string("\x0C\0\0\0", 4));
  // Joins the 8 bytes before the type field and the 64 after it. All 72 must be zero, so only the
  // type has a default other than 0.
  EXPECT_EQ(block.substr(0, 8) + block.substr(12), std::string(72, '\0'));
  EXPECT_EQ(SIUInit(), 1);
  EXPECT_EQ(IsSafeDoorOpen(), 0);

  // Without --force what exists is kept; with it the defaults come back.
  ASSERT_EQ(Atmctl({"board", "type", "11"}).exitCode, 0);
  ASSERT_EQ(Atmctl({"board", "door", "open"}).exitCode, 0);
  ASSERT_EQ(Atmctl({"root", "init"}).exitCode, 0);
  // The second init left type 11 in place. Only --force below brings back 12, which is 0x0C.
  EXPECT_EQ(root.ReadFile("phys/41500000.bin")[8], '\x0B');
  EXPECT_EQ(IsSafeDoorOpen(), 1);
  ASSERT_EQ(Atmctl({"root", "init", "--force"}).exitCode, 0);
  EXPECT_EQ(root.ReadFile("phys/41500000.bin")[8], '\x0C');
  EXPECT_EQ(IsSafeDoorOpen(), 0);
}

}  // namespace
