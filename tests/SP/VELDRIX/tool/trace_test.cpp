// The trace file: line format, level gate, flag, cut, append, no file, its
// mode and a rotation that took its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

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
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "exactly one line";

  const std::string line = text.substr(0, text.size() - 2);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, kLinePattern)) << line;
  EXPECT_EQ(line.substr(14),
            "(0)[1]  IDC  SP  Normal  CSorvekDLLWrapper::CSorvekDLLWrapper  LoadLibrary Dllname=[DR300_1372.dll]");
  // The stamp is the local wall-clock time of the call (allowing an hour
  // boundary between reading the clock here and in the trace).
  const int hour = std::stoi(m[1]);
  EXPECT_TRUE(hour == before.hour || hour == (before.hour + 1) % 24);
  EXPECT_LT(std::stoi(m[2]), 60);
  EXPECT_LT(std::stoi(m[3]), 60);
}

TEST_F(TraceTest, LevelGateComparesUnsignedAndFlagsLevel65535) {
  StartService();
  struct Case {
    DWORD traceLevel;
    int lineLevel;  // as callers pass it (-1 for 65535)
    int statusMark;
    const char* expected;  // "(level)[flag]" of the written line, or null
  };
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
  g_pTool->SetTraceLevel(65535);
  g_pTool->WriteTrace(0, "Normal", "CTest::Silent()", L"nothing");
  g_pTool->WriteErrorCode(L"9311200", L"jam", L"08");
  int files = 0;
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
  const mode_t previous = ::umask(022);
  const bool opened = trace_log::Open(file);
  ::umask(previous);
  ASSERT_TRUE(opened);
  trace_log::WriteLine("before\r\n");
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  std::filesystem::rename(root / "ATM/Trace", root / "ATM/Trace.1");
  trace_log::WriteLine("after\r\n");
  trace_log::Close();
  EXPECT_EQ(root.ReadFile("ATM/Trace.1/VELDRIXCE.log"), "before\r\n");
  EXPECT_EQ(root.ReadFile("ATM/Trace/VELDRIXCE.log"), "after\r\n");
  EXPECT_EQ(std::filesystem::status(root / "ATM/Trace").permissions(), std::filesystem::perms::owner_all);
}

TEST(ToolTextTest, AnsiToWideOfNothingIsOneSpace) {
  EXPECT_EQ(CTool::AnsiToWide(nullptr), L" ");
  EXPECT_EQ(CTool::AnsiToWide(""), L" ");
  EXPECT_EQ(CTool::AnsiToWide("COM4"), L"COM4");
}

}  // namespace
