// The trace logger stand-in: line form and whole lines under concurrency.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QLTraceLogger.h"
#include "test_root.h"

namespace {

using testing_support::TestRoot;

std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TraceLogger, OneStampedLinePerCallWithTheFiveTexts) {
  TestRoot root;
  EXPECT_EQ(WriteTraceLine("TTU", "SP", "Error", "CTTU_SP::Read()", "two\nlines"), 1);
  EXPECT_EQ(WriteTraceLine(nullptr, "SP", nullptr, "F()", nullptr), 1);
  std::vector<std::string> lines = Lines(root.ReadFile("ATM/Trace/QL_DOD4OR.log"));
  ASSERT_EQ(lines.size(), 2u);
  const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
  EXPECT_TRUE(std::regex_search(lines[0], stamp)) << lines[0];
  EXPECT_EQ(lines[0].substr(24), "[TTU][SP][Error] CTTU_SP::Read() : two lines");
  EXPECT_EQ(lines[1].substr(24), "[][SP][] F() : ");
}

TEST(TraceLogger, LinesFollowTheRootAndADeletedLog) {
  {
    TestRoot first;
    ASSERT_EQ(WriteTraceLine("TTU", "SP", "Normal", "F()", "one"), 1);
    std::filesystem::remove(first / "ATM/Trace/QL_DOD4OR.log");
    ASSERT_EQ(WriteTraceLine("TTU", "SP", "Normal", "F()", "two"), 1);
    const std::vector<std::string> lines = Lines(first.ReadFile("ATM/Trace/QL_DOD4OR.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(24), "[TTU][SP][Normal] F() : two");
  }
  TestRoot second;
  ASSERT_EQ(WriteTraceLine("TTU", "SP", "Normal", "F()", "three"), 1);
  const std::vector<std::string> lines = Lines(second.ReadFile("ATM/Trace/QL_DOD4OR.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(24), "[TTU][SP][Normal] F() : three");
}

TEST(TraceLogger, ConcurrentWritersNeverSplitALine) {
  TestRoot root;
  constexpr int kThreads = 4, kLinesEach = 200;
  const std::string padding(300, 'x');  // long lines make a torn write visible
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        std::string message = std::to_string(t) + ":" + std::to_string(i) + ":" + padding;
        WriteTraceLine("TTU", "SP", "Normal", "Writer()", message.c_str());
      }
    });
  }
  for (auto& w : writers) w.join();
  std::vector<std::string> lines = Lines(root.ReadFile("ATM/Trace/QL_DOD4OR.log"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  const std::regex whole(R"(^\S+ \S+ \[TTU\]\[SP\]\[Normal\] Writer\(\) : (\d+:\d+):x{300}$)");
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line.substr(0, 80);
    seen.insert(match[1]);
  }
  EXPECT_EQ(seen.size(), lines.size());
}

}  // namespace
