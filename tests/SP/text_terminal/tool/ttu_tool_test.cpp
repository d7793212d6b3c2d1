// CTtuTool: trace level gate, error code and version values, registry access.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CTtuTool.h"
#include "os/registry.h"
#include "test_root.h"

namespace {

using testing_support::TestRoot;

std::vector<std::string> TraceLines(const TestRoot& root) {
  std::istringstream in(root.ReadFile("ATM/Trace/QL_DOD4OR.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Opens without creating, so looking does not alter the registry under test. The marker is
// returned when the key cannot be opened and is distinct from an empty value.
std::wstring ReadString(const wchar_t* key, const wchar_t* name, os::RegRoot root = os::RegRoot::LocalMachine) {
  os::RegKey k;
  std::wstring value = L"<missing>";
  if (os::RegKey::Open(root, key, false, k) == os::RegStatus::Ok) k.GetString(name, value);
  return value;
}

// A line is written when its level is not above the tool's level: level 0 lets one of the four
// lines through, level 2 lets three.
TEST(CTtuTool, TraceLevelGatesLines) {
  struct Case {
    DWORD toolLevel;
    std::vector<std::string> expected;
  } cases[] = {
      {0, {"line at 0"}},
      {2, {"line at 0", "line at 1", "line at 2"}},
  };
  for (const Case& c : cases) {
    // A new root for each case starts a new log, so lines from the case before are not counted.
    TestRoot root;
    CTtuTool tool;
    // The level before SetLevel is called is 1.
    EXPECT_EQ(tool.GetLevel(), 1u);
    tool.SetLevel(c.toolLevel);
    tool.Trace(0, "TTU", "SP", "Normal", "CTTU_SP::Write()", "line at 0");
    tool.Trace(1, "TTU", "SP", "Normal", "CTTU_SP::Write()", "line at 1");
    tool.Trace(2, "TTU", "SP", "Normal", "CTTU_SP::Write()", "line at 2");
    tool.Trace(0xFFFFFFFFu, "TTU", "SP", "Normal", "CTTU_SP::Write()", "line at max");  // unsigned: never passes
    std::vector<std::string> lines = TraceLines(root);
    // Must stop the test on a mismatch, because the loop below indexes the expected lines by the
    // number of lines found.
    ASSERT_EQ(lines.size(), c.expected.size()) << "tool level " << c.toolLevel;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].find("[TTU][SP][Normal] CTTU_SP::Write() : " + c.expected[i]), std::string::npos)
          << lines[i];
    }
  }
}

// The parts are joined without separators: "9704", "0", "8" and "7" give 9704087. Four empty parts
// store an empty string rather than delete the value, which would read back as "<missing>".
TEST(CTtuTool, ErrorCodeJoinsItsPartsAndEmptyPartsClearIt) {
  TestRoot root;
  CTtuTool tool;
  tool.SetErrorCode("TTU", "9704", "0", "8", "7");
  EXPECT_EQ(ReadString(L"SOFTWARE\\ATM\\ErrorCode", L"TTU"), L"9704087");
  tool.SetErrorCode("TTU", "", "", "", "");
  EXPECT_EQ(ReadString(L"SOFTWARE\\ATM\\ErrorCode", L"TTU"), L"");
  // A join longer than the code buffer is cut, never written past it.
  tool.SetErrorCode("TTU", "9704", "123", "456", "789");
  // The full join, 9704123456789, has 13 characters, of which the first 9 are kept.
  EXPECT_EQ(ReadString(L"SOFTWARE\\ATM\\ErrorCode", L"TTU"), L"970412345");
}

TEST(CTtuTool, VersionsAndOperatorSwitchUseTheirKeys) {
  TestRoot root;
  CTtuTool tool;
  tool.WriteSpVersion("TTU", "V 04.02.02");
  tool.WriteEpVersion("TTU", "V 01.02.01");
  EXPECT_EQ(ReadString(L"SOFTWARE\\ATM\\SP_Version", L"TTU"), L"V 04.02.02");
  EXPECT_EQ(ReadString(L"SOFTWARE\\ATM\\EP_Version", L"TTU"), L"V 01.02.01");

  char buffer[kTtuRegTextBytes] = {};
  // Nothing has been written yet, so the read reports 0 and the buffer stays empty.
  EXPECT_EQ(tool.ReadOperatorSwitch(buffer), 0);
  EXPECT_STREQ(buffer, "");
  // The switch is stored under the SIU key, not under TTU like the other device settings here.
  ASSERT_EQ(tool.RegWriteString(0, "OperatorSwitch", "SOFTWARE\\ATM\\DEVINFO\\SIU", "Supervisor"), 1);
  EXPECT_EQ(tool.ReadOperatorSwitch(buffer), 1);
  EXPECT_STREQ(buffer, "Supervisor");
}

TEST(CTtuTool, DwordWriteCreatesAMissingKeyUnderTheChosenRoot) {
  TestRoot root;
  CTtuTool tool;
  os::RegKey key;
  // Proves that the key is absent at first, so the write below must have created it.
  ASSERT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\DEVINFO\\TTU", false, key),
            os::RegStatus::NotFound);
  ASSERT_EQ(tool.RegWriteDword(0, "MaxColumn", "SOFTWARE\\ATM\\DEVINFO\\TTU", 128), 1);
  DWORD value = 0;
  EXPECT_EQ(tool.RegReadDword(0, "MaxColumn", "SOFTWARE\\ATM\\DEVINFO\\TTU", &value), 1);
  EXPECT_EQ(value, 128u);

  // Root number 1 selects ClassesRoot, where 0 selects LocalMachine. The two opens that follow
  // check that the key landed in the first and not in the second.
  ASSERT_EQ(tool.RegWriteDword(1, "Other", "Classes\\Test", 5), 1);
  ASSERT_EQ(os::RegKey::Open(os::RegRoot::ClassesRoot, L"Classes\\Test", false, key), os::RegStatus::Ok);
  EXPECT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, L"Classes\\Test", false, key), os::RegStatus::NotFound);

  // A missing or string value leaves the DWORD as it was.
  value = 99;
  EXPECT_EQ(tool.RegReadDword(0, "Missing", "SOFTWARE\\ATM\\DEVINFO\\TTU", &value), 0);
  tool.RegWriteString(0, "Text", "SOFTWARE\\ATM\\DEVINFO\\TTU", "x");
  EXPECT_EQ(tool.RegReadDword(0, "Text", "SOFTWARE\\ATM\\DEVINFO\\TTU", &value), 0);
  // Checked once after both failed reads, so a change made by either of them would show.
  EXPECT_EQ(value, 99u);
}

// A caller can preload a default and keep it when the read returns 0, whether the value is absent
// or, like "Number", stored as a DWORD.
TEST(CTtuTool, UnreadableStringValueLeavesTheBufferAsItWas) {
  TestRoot root;
  CTtuTool tool;
  tool.RegWriteDword(0, "Number", "SOFTWARE\\ATM\\DEVINFO\\TTU", 1);
  for (const char* name : {"Missing", "Number"}) {
    char buffer[kTtuRegTextBytes] = "BACKSPACE";
    EXPECT_EQ(tool.RegReadString(0, name, "SOFTWARE\\ATM\\DEVINFO\\TTU", buffer), 0) << name;
    EXPECT_STREQ(buffer, "BACKSPACE") << name;
  }
}

// Two limits apply: the buffer takes 127 characters and a terminator, and a stored value above 255
// characters is not read at all. Between them, at 128 to 255, the text is cut and the read still
// succeeds.
TEST(CTtuTool, StringReadWritesAtMost128BytesWithTerminator) {
  struct Case {
    std::size_t valueLength;
    BOOL result;
    std::size_t expectedLength;  // of the text in the buffer afterwards
  } cases[] = {
      {127, 1, 127},  // fits exactly
      {128, 1, 127},  // one too long: cut
      {255, 1, 127},  // longest readable value
      {256, 0, 3},    // too long to read: buffer keeps "old"
  };
  for (const Case& c : cases) {
    TestRoot root;
    CTtuTool tool;
    std::string value(c.valueLength, 'v');
    // Written straight to the registry: the tool's own writes are cut at 255.
    os::RegKey key;
    ASSERT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\DEVINFO\\TTU", true, key),
              os::RegStatus::Ok);
    key.SetString(L"CLEAR", std::wstring(value.begin(), value.end()));

    // Larger than the 128 bytes the read may use, so an overrun stays inside the array and shows
    // up as a lost '#'.
    char buffer[300];
    std::memset(buffer, '#', sizeof(buffer));
    // Four bytes take the terminator along, so an untouched buffer measures 3.
    std::memcpy(buffer, "old", 4);
    EXPECT_EQ(tool.RegReadString(0, "CLEAR", "SOFTWARE\\ATM\\DEVINFO\\TTU", buffer), c.result) << c.valueLength;
    EXPECT_EQ(std::strlen(buffer), c.expectedLength) << c.valueLength;
    for (std::size_t i = kTtuRegTextBytes; i < sizeof(buffer); ++i) {
      ASSERT_EQ(buffer[i], '#') << "byte " << i << " written for a value of " << c.valueLength;
    }
  }
}

}  // namespace
