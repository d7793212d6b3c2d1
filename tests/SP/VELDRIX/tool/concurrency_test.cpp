// The command thread and the status thread tracing, reporting error codes
// and writing event records at once: no line is broken, the error memory
// stays consistent, every record is whole.
#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "CTool.h"
#include "event_log.h"
#include "tool_fixture.h"

namespace {

class ToolConcurrencyTest : public tool_testing::ServiceStaticsTest {};

TEST_F(ToolConcurrencyTest, ThreadsTracingAndReportingAtOnceKeepEveryLineAndRecordWhole) {
  StartService();
  g_pTool->SetTraceLevel(65535);
  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  const std::wstring longText(600, L'z');

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        g_pTool->WriteTrace(3, "Normal", "CTest::Worker()", L"thread %d round %d %s", t, i, longText);
        // Alternate between two codes so most reports are changes.
        g_pTool->WriteErrorCode(i % 2 == 0 ? L"0000000" : L"931120" + std::to_wstring(t), L"desc", L"29");
        g_pTool->WriteNvramLog(0, 'O', L"53", L"28", L"0000000", L"status thread", 31);
        g_nStatusMark = i % 2;
        (void)g_pTool->GetLastErrorCode();
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const std::regex line(R"(^\[\d\d:\d\d:\d\d:\d\d\d\]\((3|65535)\)\[[01]\]  IDC  SP  (Normal|Error)  (CTest::Worker\(\)  thread \d round \d+ |CTool::WriteErrorCode\(\)  call \[29\] ErrorCode: (0000000|931120\d),\[desc\])$)");
  const auto lines = TraceLines();
  int workerLines = 0;
  const std::string tail(600, 'z');
  for (const auto& l : lines) {
    const bool worker = l.find("CTest::Worker()") != std::string::npos;
    // Worker lines must end in the whole long text; the pattern checks the rest.
    if (worker) {
      ASSERT_EQ(l.substr(l.size() - tail.size()), tail) << l.substr(0, 200);
    }
    ASSERT_TRUE(std::regex_match(worker ? l.substr(0, l.size() - tail.size()) : l, line)) << l.substr(0, 200);
    workerLines += worker ? 1 : 0;
  }
  EXPECT_EQ(workerLines, kThreads * kRounds);
  const std::size_t errorLines = lines.size() - workerLines;

  std::vector<board_files::EventRecord> records;
  ASSERT_TRUE(board_files::ReadEventRecords(records));
  // One record per direct call, plus one per traced error code change.
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kThreads * kRounds) + errorLines);
  for (const auto& r : records) {
    ASSERT_EQ(r.bytes.size(), 31u);
    ASSERT_EQ(r.bytes.substr(4, 2), "53");
  }
  const std::wstring last = g_pTool->GetLastErrorCode();
  EXPECT_TRUE(last == L"0000000" || last.rfind(L"931120", 0) == 0);
}

}  // namespace
