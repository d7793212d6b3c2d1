// Error codes to the framework, NVRAM area 5, the trace and the event log;
// event records; the registry error code trace; version texts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CTool.h"
#include "board_binding.h"
#include "event_log.h"
#include "os/clock.h"
#include "os/registry.h"
#include "os/text.h"
#include "tool_fixture.h"

namespace {

using tool_testing::ExtraValueCall;
using tool_testing::ExtraValueCalls;
using tool_testing::ServiceStaticsTest;

// A failed read marks the test as failed and returns whatever was collected, so callers check the
// size before indexing.
std::vector<std::string> EventRecords() {
  std::vector<board_files::EventRecord> records;
  EXPECT_TRUE(board_files::ReadEventRecords(records));
  std::vector<std::string> bytes;
  for (const auto& r : records) bytes.push_back(r.bytes);
  return bytes;
}

// The record without its time bytes (1..3), which the tests cannot know.
std::string WithoutTime(const std::string& record) { return record.substr(0, 1) + record.substr(4); }

// Builds what WithoutTime() leaves of a record: kind 1, "53" 2, operation 2, code 7 and text 16
// bytes, 28 together. The resize pads a short text with zeros and would also cut a longer one.
std::string Record(char kind, const std::string& operation, const std::string& code, const std::string& text) {
  std::string r(1, kind);
  r += "53" + operation + code + text;
  r.resize(28, '\0');  // 31 bytes without the three time bytes
  return r;
}

// Keeps the order of the trace, so the first hit is the earliest line.
std::vector<std::string> LinesContaining(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

class ErrorReportTest : public ServiceStaticsTest {
 protected:
  // The assertion ends set-up fatally when the NVRAM area is missing, and the test body is then
  // not run.
  void SetUp() override {
    StartService();
    ASSERT_NE(g_pNvramSysArea, nullptr) << "the board stand-in hands out area 5";
  }
};

// The five-character code is replaced before it is passed on, so the framework, NVRAM, trace,
// event record and remembered code must all show the replacement, while description and operation
// stay as given.
TEST_F(ErrorReportTest, ShortCodeIsReportedAs9723999Everywhere) {
  g_pTool->SetTraceLevel(65535);
  g_pTool->WriteErrorCode(L"93112", L"Card jam", L"07");

  const std::vector<ExtraValueCall> expected = {{"ErrorCode", "9723999"}, {"Description", "Card jam"}};
  EXPECT_EQ(ExtraValueCalls(), expected);
  // The explicit length keeps the closing zero in the comparison; a plain literal would end after
  // the seven digits.
  EXPECT_EQ(AreaBytes(26, 8), std::string("9723999\0", 8));
  const auto lines = LinesContaining(TraceLines(), "CTool::WriteErrorCode()");
  ASSERT_EQ(lines.size(), 1u);
  // The first 14 characters are the time stamp, "[hh:mm:ss:mmm]", which the test cannot predict.
  EXPECT_EQ(lines[0].substr(14), "(65535)[1]  IDC  SP  Error  CTool::WriteErrorCode()  call [07] ErrorCode: 9723999,[Card jam]");
  const auto records = EventRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(WithoutTime(records[0]), Record('F', "07", "9723999", "Card jam"));
  EXPECT_EQ(g_pTool->GetLastErrorCode(), L"9723999");
  EXPECT_EQ(g_pTool->GetLastErrorText(), L"Card jam");
  EXPECT_EQ(g_pTool->GetLastOperationCode(), L"07");
}

TEST_F(ErrorReportTest, RepeatedCodeReachesFrameworkAndNvramButIsTracedAndRecordedOnce) {
  g_pTool->SetTraceLevel(65535);
  g_pTool->WriteErrorCode(L"9311200", L"Card jam", L"08");
  // Spoil the NVRAM field so the second report is seen writing it again.
  {
    // Opening for input as well as output keeps the existing bytes; output alone would truncate
    // the area to nothing before the write.
    std::fstream area(root_ / "nvram/system5.bin", std::ios::in | std::ios::out | std::ios::binary);
    area.seekp(26);
    area.write("########", 8);
  }
  ASSERT_EQ(AreaBytes(26, 8), "########");
  g_pTool->WriteErrorCode(L"9311200", L"Card jam", L"08");

  // Two reports with two values each, code and description, make four calls: the repeat was not
  // held back from the framework.
  EXPECT_EQ(ExtraValueCalls().size(), 4u);
  EXPECT_EQ(AreaBytes(26, 8), std::string("9311200\0", 8));
  EXPECT_EQ(LinesContaining(TraceLines(), "call [08] ErrorCode: 9311200").size(), 1u);
  EXPECT_EQ(EventRecords().size(), 1u);
}

// Even the OK code counts as a change when nothing was reported before it. It also shows the other
// form of a report: "Normal" in the trace and kind 'O' in the record, where an error gives "Error"
// and 'F'.
TEST_F(ErrorReportTest, FirstOkCodeOfARunIsAChange) {
  g_pTool->SetTraceLevel(65535);
  g_pTool->WriteErrorCode(L"0000000", L"System OK!!", L"01");
  const auto lines = LinesContaining(TraceLines(), "call [01]");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("  Normal  CTool::WriteErrorCode()  call [01] ErrorCode: 0000000,[System OK!!]"),
            std::string::npos);
  const auto records = EventRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(WithoutTime(records[0]), Record('O', "01", "0000000", "System OK!!"));
}

TEST_F(ErrorReportTest, TraceLevelDecidesBetweenTraceLineAndEventRecord) {
  struct Case {
    DWORD traceLevel;
    std::size_t traceLines;
    std::size_t records;
  };
  // Level 0: records but no level-65535 line. 65535: both. All bits set:
  // every line, but as a signed level it is below 0, so no record.
  const Case cases[] = {{0, 0, 1}, {65535, 1, 1}, {4294967295u, 1, 0}};
  std::size_t recordsBefore = 0;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("trace level " + std::to_string(c.traceLevel));
    g_pTool->SetTraceLevel(c.traceLevel);
    // Each case needs a code of its own, 9311200, 9311201 and 9311202. A repeated code is neither
    // traced nor recorded, which would hide the effect of the level.
    const std::wstring code = L"931120" + std::to_wstring(n++);
    g_pTool->WriteErrorCode(code, L"Card jam", L"29");
    EXPECT_EQ(LinesContaining(TraceLines(), "ErrorCode: " + os::WideToUtf8(code)).size(), c.traceLines);
    // The event log grows across the cases, so only the difference from the previous count belongs
    // to this one.
    const std::size_t records = EventRecords().size();
    EXPECT_EQ(records - recordsBefore, c.records);
    recordsBefore = records;
  }
}

// Covers the whole 31-byte layout: kind at 0, time at 1 to 3, then "53", operation, code and 16
// bytes of text from offset 15. The first argument is the record's level; with trace level 1 in
// force, levels 0 and 1 are written and 2 is dropped, leaving three records from four calls.
TEST_F(ErrorReportTest, EventRecordBytesCutTextAt16AndZeroPad) {
  g_pTool->WriteNvramLog(0, 'O', L"53", L"07", L"0000000", L"## End ##", 31);
  g_pTool->WriteNvramLog(0, 'F', L"53", L"29", L"3A51200", L"ABCDEFGHIJKLMNOPQRST", 31);
  g_pTool->WriteNvramLog(1, 'O', L"53", L"07", L"0000000", L"above the level", 31);  // trace level 1: written
  g_pTool->WriteNvramLog(2, 'O', L"53", L"07", L"0000000", L"not written", 31);
  const auto records = EventRecords();
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records) ASSERT_EQ(r.size(), 31u);
  // The 27 bytes are 11 for "53", operation and code, 9 for the text and 7 zeros of padding.
  EXPECT_EQ(records[0].substr(4), std::string("53070000000## End ##\0\0\0\0\0\0\0", 27));
  // The 20 letters are cut after P, the sixteenth, and fill the field with no closing zero.
  EXPECT_EQ(records[1].substr(4), "53293A51200ABCDEFGHIJKLMNOP");
  EXPECT_EQ(records[0][0], 'O');
  EXPECT_EQ(records[1][0], 'F');
  const os::LocalTime now = os::LocalNow();
  EXPECT_LE(static_cast<int>(static_cast<unsigned char>(records[0][1])), 23);
  // The hour may turn between the write and this check, so the previous hour is accepted too; at
  // midnight (0 + 23) % 24 gives 23.
  EXPECT_TRUE(records[0][1] == now.hour || records[0][1] == (now.hour + 23) % 24);
  // Compared as unsigned, since a byte above 127 could otherwise be negative and pass as less than
  // 60.
  EXPECT_LT(static_cast<unsigned char>(records[0][2]), 60);
  EXPECT_LT(static_cast<unsigned char>(records[0][3]), 60);
}

// Reports once with the registry code present and once after it is deleted. A missing value must
// show as empty text in the trace, and the result, negative or zero, must come back unchanged.
TEST_F(ErrorReportTest, ReportSystemEventTracesTheRegistryCodeAndPassesTheResultOn) {
  os::RegKey key;
  ASSERT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\ErrorCode", true, key), os::RegStatus::Ok);
  ASSERT_EQ(key.SetString(L"IDC", L"9311200"), os::RegStatus::Ok);
  EXPECT_EQ(g_pTool->ReportSystemEvent(-13), -13);
  ASSERT_EQ(key.DeleteValue(L"IDC"), os::RegStatus::Ok);
  EXPECT_EQ(g_pTool->ReportSystemEvent(0), 0);

  const auto lines = LinesContaining(TraceLines(), "CTool::ReportSystemEvent()");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(14), "(0)[1]  IDC  SP  Normal  CTool::ReportSystemEvent()  [ErrorCode=9311200, ErrorDesc=] Result=[-13]!!");
  EXPECT_EQ(lines[1].substr(14), "(0)[1]  IDC  SP  Normal  CTool::ReportSystemEvent()  [ErrorCode=, ErrorDesc=] Result=[0]!!");
}

// The two NVRAM fields hold ten characters and a zero: "V 05.00.18" fits exactly, while the longer
// "FW-0123456789XYZ" is cut to "FW-0123456". The third version is read back from the registry,
// where its 13 characters stay whole.
TEST_F(ErrorReportTest, VersionsGoToNvramAndRegistry) {
  g_pTool->WriteSPVersion(L"V 05.00.18");
  g_pTool->WriteEPVersion(L"FW-0123456789XYZ");
  g_pTool->WriteComDllVersion(L"DR300 V1.37.2");
  EXPECT_EQ(AreaBytes(754, 11), std::string("V 05.00.18\0", 11));
  EXPECT_EQ(AreaBytes(898, 11), std::string("FW-0123456\0", 11));
  os::RegKey key;
  std::wstring version;
  ASSERT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\DEVINFO\\IDC", false, key), os::RegStatus::Ok);
  ASSERT_EQ(key.GetString(L"ComDLL", version), os::RegStatus::Ok);
  EXPECT_EQ(version, L"DR300 V1.37.2");
}

TEST_F(ErrorReportTest, LongDescriptionIsCutToItsBufferForTheFramework) {
  g_pTool->WriteErrorCode(L"9311200", std::wstring(3000, L'd'), L"08");
  const auto calls = ExtraValueCalls();
  ASSERT_EQ(calls.size(), 2u);
  // The second call carries the description, after the code; 1023 of the 3000 characters remain.
  EXPECT_EQ(calls[1].value, std::string(1023, 'd'));
}

}  // namespace
