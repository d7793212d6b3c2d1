// The board stand-in's NVRAM event log: argument checks, the ring, and
// appends from several processes at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "PX7100DLL.h"
#include "event_log.h"
#include "test_root.h"

namespace {

// Gives every writer and index a different text of 9 characters, such as w03-00299, well within
// the 31 bytes a record may have.
std::string RecordFor(int writer, int index) {
  char text[32];
  std::snprintf(text, sizeof text, "w%02d-%05d", writer, index);
  return text;
}

TEST(EventLogTest, RejectsNullRecordsAndLengthsOutside1To31) {
  testing_support::TestRoot root;
  // Larger than the longest length tried, so even the rejected 32 stays inside the array.
  const BYTE record[40] = {'O'};
  EXPECT_EQ(WriteLogNVRAM(nullptr, 31, 0), -1);
  EXPECT_EQ(WriteLogNVRAM(record, 0, 0), -1);
  EXPECT_EQ(WriteLogNVRAM(record, 32, 0), -1);
  EXPECT_EQ(WriteLogNVRAM(record, -1, 0), -1);
  EXPECT_EQ(WriteLogNVRAM(record, 1, 0), 0);
  EXPECT_EQ(WriteLogNVRAM(record, 31, 0), 0);
  std::vector<board_files::EventRecord> records;
  ASSERT_TRUE(board_files::ReadEventRecords(records));
  ASSERT_EQ(records.size(), 2u);
  // The length is stored with the record: one byte comes back as one byte, and the zeros of the
  // full record below are kept, not trimmed.
  EXPECT_EQ(records[0].bytes, "O");
  EXPECT_EQ(records[1].bytes, std::string("O") + std::string(30, '\0'));
}

TEST(EventLogTest, RingKeepsTheNewest8192RecordsAndNeverGrows) {
  testing_support::TestRoot root;
  // Five more than the ring holds, so the five oldest records must be overwritten.
  const int total = static_cast<int>(board_files::kEventLogSlots) + 5;
  for (int i = 1; i <= total; ++i) {
    const std::string r = RecordFor(0, i);
    ASSERT_EQ(WriteLogNVRAM(reinterpret_cast<const BYTE*>(r.data()), static_cast<int>(r.size()), 0), 0);
  }
  // 32 bytes plus 8192 slots of 32 bytes make 262176, the same however many records were appended
  // after the ring filled up.
  EXPECT_EQ(root.ReadFile("nvram/eventlog.bin").size(), 32u + 8192u * 32u);
  std::vector<board_files::EventRecord> records;
  ASSERT_TRUE(board_files::ReadEventRecords(records));
  ASSERT_EQ(records.size(), board_files::kEventLogSlots);
  // Sequence numbers start at 1 and run to 8197, so the oldest of the newest 8192 is 8197 - 8192 +
  // 1 = 6.
  EXPECT_EQ(records.front().sequence, 6u);
  EXPECT_EQ(records.front().bytes, RecordFor(0, 6));
  EXPECT_EQ(records.back().sequence, static_cast<std::uint64_t>(total));
  EXPECT_EQ(records.back().bytes, RecordFor(0, total));
}

TEST(EventLogTest, AppendsFromSeveralProcessesLoseNothing) {
  testing_support::TestRoot root;
  constexpr int kWriters = 4;
  constexpr int kEach = 300;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string r = RecordFor(w, i);
        failures += WriteLogNVRAM(reinterpret_cast<const BYTE*>(r.data()), static_cast<int>(r.size()), 0) != 0;
      }
      // The count is reduced to 0 or 1 because an exit status keeps only 8 bits; 256 failures
      // would otherwise look like success.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<board_files::EventRecord> records;
  ASSERT_TRUE(board_files::ReadEventRecords(records));
  std::set<std::string> seen;
  for (const auto& r : records) seen.insert(r.bytes);
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kWriters * kEach));
  // The record count finds lost appends. The set finds slots that hold the same text twice, so
  // together they show that all 1200 records arrived once.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kEach));
  EXPECT_EQ(seen.count(RecordFor(kWriters - 1, kEach - 1)), 1u);
}

TEST(EventLogTest, ForeignFileIsNotOverwritten) {
  testing_support::TestRoot root;
  root.WriteFile("nvram/eventlog.bin", "not an event log");
  const BYTE record[31] = {'O'};
  // A file that is not an event log makes both writing and reading fail. The writer must not start
  // a new log over contents it does not recognise.
  EXPECT_EQ(WriteLogNVRAM(record, 31, 0), -1);
  EXPECT_EQ(root.ReadFile("nvram/eventlog.bin"), "not an event log");
  std::vector<board_files::EventRecord> records;
  EXPECT_FALSE(board_files::ReadEventRecords(records));
}

}  // namespace
