// The trace file: line format, level gate, flag, cut, append, no file, its
// mode and a rotation that took its folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "CTool.h"
#include "os/clock.h"
#include "test_root.h"
#include "tool_fixture.h"
#include "trace_log.h"

namespace {

using tool_testing::ServiceStaticsTest;

// [hh:mm:ss:mmm](level)[flag]  IDC  SP  kind  function  message
const std::regex kLinePattern(R"(^\[(\d\d):(\d\d):(\d\d):(\d\d\d)\]\((\d+)\)\[([01])\]  IDC  SP  (\S+)  (\S+)  (.*)$)");

class TraceTest : public ServiceStaticsTest {};

TEST_F(TraceTest, LineHasTimeStampLevelFlagAndTwoSpaceSeparatorsEndingInCrLf) {
  StartService();
  const os::LocalTime before = os::LocalNow();
  g_pTool->WriteTrace(0, "Normal", "CSorvekDLLWrapper::CSorvekDLLWrapper", L"LoadLibrary Dllname=[%s]",
                      L"DR300_1372.dll");
  const std::string text = TraceText();
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // The first line feed in the file is also its last byte, so there cannot be a second line.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "exactly one line";

  const std::string line = text.substr(0, text.size() - 2);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, kLinePattern)) << line;
  // The stamp "[hh:mm:ss:mmm]" is 14 characters wide, so the fixed part of the line starts at
  // index 14.
  EXPECT_EQ(line.substr(14),
            "(0)[1]  IDC  SP  Normal  CSorvekDLLWrapper::CSorvekDLLWrapper  LoadLibrary Dllname=[DR300_1372.dll]");
  // The stamp is the local wall-clock time of the call (allowing an hour
  // boundary between reading the clock here and in the trace).
  const int hour = std::stoi(m[1]);
  EXPECT_TRUE(hour == before.hour || hour == (before.hour + 1) % 24);
  EXPECT_LT(std::stoi(m[2]), 60);
  EXPECT_LT(std::stoi(m[3]), 60);
}

// Milliseconds since midnight of a local time.
int DayMs(const os::LocalTime& t) { return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond; }

// Compares the whole file with a fixed text after blanking the time stamps, so a stray, missing or
// reordered byte in any line fails the test.
TEST_F(TraceTest, FixedSequenceOfLinesIsWrittenByteForByte) {
  StartService();
  g_pTool->SetTraceLevel(65535);
  g_nStatusMark = 1;
  // The characters behind the terminator must not appear: %s has to stop at the 0 and print COM4.
  const wchar_t port[8] = {L'C', L'O', L'M', L'4', 0, L'x', L'x', L'x'};
  g_pTool->WriteTrace(0, "Normal", "CSorvekDLLWrapper::CSorvekDLLWrapper", L"LoadLibrary Dllname=[%s]",
                      L"DR300_1372.dll");
  // %8.8s keeps the first 8 of the 10 digits, %02X and %02x differ only in letter case, and %-3d
  // pads 7 on the right to three places.
  g_pTool->WriteTrace(3, "Normal", "CSorvekDrv::StatusRequest()", L"Start [%8.8s] cm=%02X pm=%02x st=%-3d|",
                      "0123456789", static_cast<BYTE>(0x3B), static_cast<BYTE>(0xAB), 7);
  // -1 as a WORD is 65535, which is the level printed. %s takes wide and narrow strings alike; in
  // the file é becomes the single byte E9, and the euro sign, which has no such byte here, becomes
  // a question mark.
  g_pTool->WriteTrace(static_cast<WORD>(-1), "Error", "CTool::WriteErrorCode()", L"call [%s] ErrorCode: %s,[%s]",
                      std::wstring(L"08"), std::string("9311200"), L"caf\u00E9 \u20AC");
  g_nStatusMark = 0;
  // -1 printed with %u is 4294967295, %% gives one percent sign and the unknown %y is copied as it
  // stands. No argument is left for %d, so it prints nothing and the line ends in a space.
  g_pTool->WriteTrace(2, "Normal", "CVELDRIXDev::Accept()", L"Port=[%s] %u%% %y %d", port, -1);
  // A zero character ends the message, so "after" is lost but the line still gets its CR LF.
  g_pTool->WriteTrace(0, "Normal", "CTest::Zero()", L"before%cafter", L'\0');
  g_pTool->WriteTraceText(1, "Normal", "CTest::Text()", L"already formatted \u00FC");
  // Null kind and function count as empty text. Their separators stay, which leaves six spaces
  // between SP and the 1.
  g_pTool->WriteTrace(0, nullptr, nullptr, L"%d", 1);

  const std::string expected[] = {
      "(0)[1]  IDC  SP  Normal  CSorvekDLLWrapper::CSorvekDLLWrapper  LoadLibrary Dllname=[DR300_1372.dll]",
      "(3)[1]  IDC  SP  Normal  CSorvekDrv::StatusRequest()  Start [01234567] cm=3B pm=ab st=7  |",
      "(65535)[1]  IDC  SP  Error  CTool::WriteErrorCode()  call [08] ErrorCode: 9311200,[caf\xE9 ?]",
      "(2)[0]  IDC  SP  Normal  CVELDRIXDev::Accept()  Port=[COM4] 4294967295% %y ",
      "(0)[0]  IDC  SP  Normal  CTest::Zero()  before",
      "(1)[0]  IDC  SP  Normal  CTest::Text()  already formatted \xFC",
      "(0)[0]  IDC  SP      1",
  };
  std::string want;
  for (const std::string& tail : expected) want += "[00:00:00:000]" + tail + "\r\n";
  std::string got = TraceText();
  // Checked before the loop because the stamps are replaced by a text of equal length, so the
  // sizes must already agree here.
  ASSERT_EQ(got.size(), want.size()) << got;
  // Only the time stamps may differ; each has the form [hh:mm:ss:mmm].
  const std::regex stamp(R"(\[\d\d:\d\d:\d\d:\d\d\d\])");
  for (std::size_t at = 0; at < got.size();) {
    ASSERT_TRUE(std::regex_match(got.substr(at, 14), stamp)) << got.substr(at, 40);
    got.replace(at, 14, "[00:00:00:000]");
    const std::size_t end = got.find("\r\n", at);
    if (end == std::string::npos) break;
    at = end + 2;
  }
  EXPECT_EQ(got, want);
}

TEST_F(TraceTest, TimeStampIsTheTimeOfEachLineAcrossSeconds) {
  StartService();
  // Lines within one second and after it has turned: the stamp's second is
  // formatted once a second, and must still be the second of the line.
  std::vector<std::pair<int, int>> windows;
  for (int i = 0; i < 3; ++i) {
    const os::LocalTime before = os::LocalNow();
    g_pTool->WriteTrace(0, "Normal", "CTest::Clock()", L"%d", i);
    const os::LocalTime after = os::LocalNow();
    // DayMs starts again from 0 at midnight, so a window across it would have its end before its
    // start.
    if (before.day != after.day) GTEST_SKIP() << "midnight passed";
    windows.emplace_back(DayMs(before), DayMs(after));
    // Only the third line waits for the second to turn. The first two are written back to back and
    // normally share a second, so both a reused and a renewed stamp are exercised.
    if (i == 1) {
      // Wait for the next second.
      while (os::LocalNow().second == after.second) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  const auto lines = TraceLines();
  ASSERT_EQ(lines.size(), windows.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, kLinePattern)) << lines[i];
    // The same unit as DayMs: 01:02:03:004 becomes 3723 * 1000 + 4 = 3723004.
    const int stamp = ((std::stoi(m[1]) * 60 + std::stoi(m[2])) * 60 + std::stoi(m[3])) * 1000 + std::stoi(m[4]);
    EXPECT_GE(stamp, windows[i].first) << lines[i];
    EXPECT_LE(stamp, windows[i].second) << lines[i];
  }
}

// A line is written when its level, taken as a 16-bit unsigned number, is not above the trace
// level: -1 counts as 65535 and is dropped at trace level 3. The flag repeats the status mark,
// except that level 65535 shows 1 even when the mark is 0.
TEST_F(TraceTest, LevelGateComparesUnsignedAndFlagsLevel65535) {
  StartService();
  struct Case {
    DWORD traceLevel;
    int lineLevel;  // as callers pass it (-1 for 65535)
    int statusMark;
    const char* expected;  // "(level)[flag]" of the written line, or null
  };
  // The rows with 4294967295 show that the trace level is unsigned too. Read as a signed number it
  // would be -1, and the line of level 3 would be dropped.
  const Case cases[] = {
      {0, 0, 1, "(0)[1]"},          {0, 1, 1, nullptr},          {0, 3, 1, nullptr},
      {0, -1, 1, nullptr},          {1, 1, 1, "(1)[1]"},         {2, 3, 1, nullptr},
      {3, 3, 1, "(3)[1]"},          {3, -1, 1, nullptr},         {3, 0, 0, "(0)[0]"},
      {65535, -1, 1, "(65535)[1]"}, {65535, -1, 0, "(65535)[1]"}, {4294967295u, -1, 1, "(65535)[1]"},
      {4294967295u, 3, 0, "(3)[0]"},
  };
  for (const Case& c : cases) {
    g_pTool->SetTraceLevel(c.traceLevel);
    g_nStatusMark = c.statusMark;
    // All cases add to the same file, so each one is judged by how many lines it added.
    const std::size_t before = TraceLines().size();
    g_pTool->WriteTrace(c.lineLevel, "Normal", "CTest::Gate()", L"level %d", c.lineLevel);
    const auto lines = TraceLines();
    SCOPED_TRACE("trace level " + std::to_string(c.traceLevel) + ", line level " + std::to_string(c.lineLevel));
    if (c.expected == nullptr) {
      EXPECT_EQ(lines.size(), before);
    } else {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back().substr(14, std::string(c.expected).size()), c.expected);
    }
  }
}

// The limit applies to the message alone: of 5000 characters 4095 remain, and the time stamp, the
// other fields and the CR LF come on top.
TEST_F(TraceTest, MessageIsCutTo4095BytesAndLineStillEndsInCrLf) {
  StartService();
  const std::wstring longMessage(5000, L'x');
  g_pTool->WriteTrace(0, "Error", "CTest::Long()", L"%s", longMessage);
  const auto lines = TraceLines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string prefix = "  CTest::Long()  ";
  const std::size_t start = lines[0].find(prefix) + prefix.size();
  EXPECT_EQ(lines[0].substr(start), std::string(4095, 'x'));
  EXPECT_EQ(TraceText().substr(TraceText().size() - 2), "\r\n");
}

TEST_F(TraceTest, AppendsToAnExistingFile) {
  // The file has to exist before the service starts, so that opening it meets earlier content.
  root_.WriteFile(tool_testing::kTraceFile, "earlier run\r\n");
  StartService();
  g_pTool->WriteTrace(0, "Normal", "CTest::Append()", L"new line");
  const auto lines = TraceLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier run");
  EXPECT_NE(lines[1].find("CTest::Append()  new line"), std::string::npos);
}

TEST_F(TraceTest, NoLogFilePathMeansNoTraceFile) {
  StartService(/*withTraceFile=*/false);
  // With this level the gate lets lines of every level through, so the missing file can only be
  // due to the missing path.
  g_pTool->SetTraceLevel(65535);
  g_pTool->WriteTrace(0, "Normal", "CTest::Silent()", L"nothing");
  g_pTool->WriteErrorCode(L"9311200", L"jam", L"08");
  int files = 0;
  // Counts regular files anywhere below ATM, so a trace file under another name or in another
  // folder would be noticed too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "ATM")) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 0);
}

// The trace file is private whatever the umask, and a rotation that moved
// the whole trace folder away gets the folder and the file back.
TEST(TraceLogFile, IsPrivateAndFollowsARotationThatTookTheFolder) {
  testing_support::TestRoot root;
  const auto file = root / "ATM/Trace/VELDRIXCE.log";
  // Under umask 022 a file created with mode 0666 would end up as 0644, readable by others. The
  // owner-only mode checked below therefore has to come from Open itself. The old mask is restored
  // before the first assertion can leave the test.
  const mode_t previous = ::umask(022);
  const bool opened = trace_log::Open(file);
  ::umask(previous);
  ASSERT_TRUE(opened);
  trace_log::WriteLine("before\r\n");
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The path is looked at once a second: lines written until then still
  // land in the moved file, the first after it in the new one.
  std::filesystem::rename(root / "ATM/Trace", root / "ATM/Trace.1");
  int written = 0;
  // Writes until the file reappears at its old path, and gives up after five seconds so that a log
  // which never reopens fails the test instead of hanging it.
  for (const std::uint64_t end = os::NowMs() + 5000; !std::filesystem::exists(file) && os::NowMs() < end;
       os::SleepReal(10)) {
    trace_log::WriteLine("after\r\n");
    ++written;
  }
  trace_log::Close();
  ASSERT_TRUE(std::filesystem::exists(file));
  std::string moved = "before\r\n";
  // The loop ends right after the write that brought the file back, so that last line is in the
  // new file and the others are in the moved one: of 100 lines written, 99 are expected here.
  for (int i = 1; i < written; ++i) moved += "after\r\n";
  EXPECT_EQ(root.ReadFile("ATM/Trace.1/VELDRIXCE.log"), moved);
  EXPECT_EQ(root.ReadFile("ATM/Trace/VELDRIXCE.log"), "after\r\n");
  EXPECT_EQ(std::filesystem::status(root / "ATM/Trace").permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Null and empty input both give a single space, so a caller never gets an empty string for them.
TEST(ToolTextTest, AnsiToWideOfNothingIsOneSpace) {
  EXPECT_EQ(CTool::AnsiToWide(nullptr), L" ");
  EXPECT_EQ(CTool::AnsiToWide(""), L" ");
  EXPECT_EQ(CTool::AnsiToWide("COM4"), L"COM4");
}

}  // namespace
