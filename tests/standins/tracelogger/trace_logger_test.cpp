// The trace logger stand-in: line form and whole lines under concurrency.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QLTraceLogger.h"
#include "os/clock.h"
#include "test_root.h"

namespace {

using testing_support::TestRoot;

// The local time now in the logger's stamp form.
std::string StampNow() {
  // The fixed-width, zero-padded fields make 23 characters, ordered from year to millisecond, so
  // two stamps can be compared as plain text.
  const os::LocalTime t = os::LocalNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return stamp;
}

// The newline that ends the last line adds no empty element, so the size equals the number of
// lines written.
std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TraceLogger, OneStampedLinePerCallWithTheFiveTexts) {
  TestRoot root;
  // The line break inside the message must come out as a space, or one call would yield two lines
  // in the log.
  EXPECT_EQ(WriteTraceLine("TTU", "SP", "Error", "CTTU_SP::Read()", "two\nlines"), 1);
  // Null texts are accepted and leave their places empty; the brackets and the colon remain.
  EXPECT_EQ(WriteTraceLine(nullptr, "SP", nullptr, "F()", nullptr), 1);
  std::vector<std::string> lines = Lines(root.ReadFile("ATM/Trace/QL_DOD4OR.log"));
  ASSERT_EQ(lines.size(), 2u);
  const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
  EXPECT_TRUE(std::regex_search(lines[0], stamp)) << lines[0];
  // Skips the 23 characters of the stamp and the space after it.
  EXPECT_EQ(lines[0].substr(24), "[TTU][SP][Error] CTTU_SP::Read() : two lines");
  EXPECT_EQ(lines[1].substr(24), "[][SP][] F() : ");
}

// The stamps vary from run to run, so they are checked for form and masked before the whole file
// is compared. The second call shows that a byte outside ASCII passes unchanged and that "\r\n"
// becomes two spaces, one for each character.
TEST(TraceLogger, FixedSequenceOfLinesIsWrittenByteForByte) {
  TestRoot root;
  const char* const calls[][5] = {
      {"TTU", "SP", "Normal", "CQLSimulator4TTUDev::Read()", "Key Pressed [0x31]"},
      {"TTU", "DEVICE", "NORMAL", "CQLSimulator4TTUDev::KeyDetail()", "caf\xE9\r\nend"},
      {"", "", "", "", ""},
      {"TTU", "SP", "Error", "CQLSimulator4TTUDev::Open()", "9704050 [window missing]"},
  };
  for (const auto& call : calls) ASSERT_EQ(WriteTraceLine(call[0], call[1], call[2], call[3], call[4]), 1);
  std::string text = root.ReadFile("ATM/Trace/QL_DOD4OR.log");
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})");
  // Each round starts at the beginning of a line. The mask is as long as the stamp, so the
  // replacement shifts nothing behind it. A stray newline inside a message would put the next
  // round on text that is no stamp and fail the match.
  for (std::size_t at = 0; at < text.size();) {
    ASSERT_TRUE(std::regex_match(text.substr(at, 23), stamp)) << text.substr(at, 40);
    text.replace(at, 23, "YYYY-MM-DD hh:mm:ss.mmm");
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  EXPECT_EQ(text,
            "YYYY-MM-DD hh:mm:ss.mmm [TTU][SP][Normal] CQLSimulator4TTUDev::Read() : Key Pressed [0x31]\n"
            "YYYY-MM-DD hh:mm:ss.mmm [TTU][DEVICE][NORMAL] CQLSimulator4TTUDev::KeyDetail() : caf\xE9  end\n"
            "YYYY-MM-DD hh:mm:ss.mmm [][][]  : \n"
            "YYYY-MM-DD hh:mm:ss.mmm [TTU][SP][Error] CQLSimulator4TTUDev::Open() : 9704050 [window missing]\n");
}

TEST(TraceLogger, TimeStampIsTheTimeOfEachLineAcrossSeconds) {
  TestRoot root;
  // Lines within one second and after it has turned: the stamp up to the
  // second is formatted once a second, and must still be the line's.
  std::vector<std::pair<std::string, std::string>> windows;
  // Each line is bracketed by two clock readings taken around its call, so its stamp has to lie
  // between them, both ends included.
  for (int i = 0; i < 3; ++i) {
    const std::string before = StampNow();
    ASSERT_EQ(WriteTraceLine("TTU", "SP", "Normal", "Clock()", std::to_string(i).c_str()), 1);
    const std::string after = StampNow();
    windows.emplace_back(before, after);
    // Waits after the second line until the text up to the second (19 characters) changes, so the
    // third line is written in a later second and a stale cached stamp would fall below its
    // window.
    if (i == 1) {
      while (StampNow().substr(0, 19) == after.substr(0, 19)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  const std::vector<std::string> lines = Lines(root.ReadFile("ATM/Trace/QL_DOD4OR.log"));
  ASSERT_EQ(lines.size(), windows.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Stamps of one form compare as text in time order.
    const std::string stamp = lines[i].substr(0, 23);
    EXPECT_GE(stamp, windows[i].first) << lines[i];
    EXPECT_LE(stamp, windows[i].second) << lines[i];
  }
}

TEST(TraceLogger, LinesFollowTheRootAndADeletedLog) {
  {
    // The inner scope ends this root before the second one is made, so the logger has to change
    // its path within one process.
    TestRoot first;
    ASSERT_EQ(WriteTraceLine("TTU", "SP", "Normal", "F()", "one"), 1);
    std::filesystem::remove(first / "ATM/Trace/QL_DOD4OR.log");
    // The logger looks for a deleted or renamed log once a second: within
    // that second lines may still go to the deleted file, after it they
    // start a new one at the path.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Keeps writing because the log reappears only through a write. The deadline ends the loop if
    // it never does.
    while (!std::filesystem::exists(first / "ATM/Trace/QL_DOD4OR.log") &&
           std::chrono::steady_clock::now() < deadline) {
      ASSERT_EQ(WriteTraceLine("TTU", "SP", "Normal", "F()", "lost"), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(WriteTraceLine("TTU", "SP", "Normal", "F()", "two"), 1);
    const std::vector<std::string> lines = Lines(first.ReadFile("ATM/Trace/QL_DOD4OR.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(24), "[TTU][SP][Normal] F() : two");
    // At most two lines: the "lost" one that started the new file, and "two". More would mean that
    // the loop went on after the file was back.
    EXPECT_LE(lines.size(), 2u);
  }
  TestRoot second;
  ASSERT_EQ(WriteTraceLine("TTU", "SP", "Normal", "F()", "three"), 1);
  const std::vector<std::string> lines = Lines(second.ReadFile("ATM/Trace/QL_DOD4OR.log"));
  // A single line shows that nothing meant for the first root ended up here.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(24), "[TTU][SP][Normal] F() : three");
}

TEST(TraceLogger, ConcurrentWritersNeverSplitALine) {
  TestRoot root;
  constexpr int kThreads = 4, kLinesEach = 200;
  const std::string padding(300, 'x');  // long lines make a torn write visible
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, as the loop variable changes while the threads run.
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
  // Matches a line from start to end with exactly 300 padding characters, so a cut line or two
  // mixed ones fail. The captured mark leaves out the padding.
  const std::regex whole(R"(^\S+ \S+ \[TTU\]\[SP\]\[Normal\] Writer\(\) : (\d+:\d+):x{300}$)");
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line.substr(0, 80);
    seen.insert(match[1]);
  }
  // With 800 whole lines, equal sizes mean that no mark occurs twice, so a repeated line cannot
  // make up for a lost one.
  EXPECT_EQ(seen.size(), lines.size());
}

}  // namespace
