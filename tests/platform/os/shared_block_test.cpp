/*
 * Checks os::SharedBlock, a named, sized block of bytes that is backed by a file of the same name
 * in the shm folder of the root. Every test first makes its own TestRoot, then opens blocks by
 * name and compares what other mappings or the file system see. The tests cover sharing between
 * processes, what happens to size and contents when a name is opened again, and the names and
 * sizes that are refused.
 */
#include "os/shared_block.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "test_root.h"

namespace {

TEST(SharedBlockTest, BytesWrittenByOneProcessAreReadByAnother) {
  testing_support::TestRoot root;
  os::SharedBlock mine;
  bool created = false;
  ASSERT_TRUE(mine.OpenOrCreate("SharedMemoryOfTest", 4096, &created));
  EXPECT_TRUE(created);
  EXPECT_EQ(static_cast<const char*>(mine.data())[100], 0);  // zero-filled

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child maps the block by its name, not through the parent's mapping.
    os::SharedBlock theirs;
    bool childCreated = true;
    if (!theirs.OpenOrCreate("SharedMemoryOfTest", 4096, &childCreated) || childCreated) _exit(1);
    // Eleven bytes are the ten characters plus the terminator, which the string comparisons in the
    // parent rely on.
    std::memcpy(static_cast<char*>(theirs.data()) + 100, "from child", 11);
    // _exit skips destructors and exit handlers, so the child does not clean up the parent's
    // TestRoot or run the rest of the tests.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Status 1 means that the child could not open the block or was told that it had created it.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_STREQ(static_cast<const char*>(mine.data()) + 100, "from child");
  os::SharedBlock again;
  ASSERT_TRUE(again.OpenExisting("SharedMemoryOfTest", 4096));
  EXPECT_STREQ(static_cast<const char*>(again.data()) + 100, "from child");

  struct stat st {};
  ASSERT_EQ(stat((root / "shm/SharedMemoryOfTest").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SharedBlockTest, GrowsButNeverShrinks) {
  testing_support::TestRoot root;
  const auto file = root / "shm/block";
  {
    os::SharedBlock small;
    ASSERT_TRUE(small.OpenOrCreate("block", 16));
    std::memcpy(small.data(), "keep", 5);
  }
  os::SharedBlock big;
  bool created = true;
  ASSERT_TRUE(big.OpenOrCreate("block", 64, &created));
  EXPECT_FALSE(created);
  EXPECT_EQ(std::filesystem::file_size(file), 64u);
  EXPECT_STREQ(static_cast<const char*>(big.data()), "keep");

  os::SharedBlock smaller;
  ASSERT_TRUE(smaller.OpenOrCreate("block", 32));
  // The mapping has the size asked for, 32, while the file keeps its 64 bytes.
  EXPECT_EQ(smaller.size(), 32u);
  EXPECT_EQ(std::filesystem::file_size(file), 64u);

  // Opening an existing block only: never past the end of the file.
  os::SharedBlock existing;
  EXPECT_TRUE(existing.OpenExisting("block", 64));
  EXPECT_FALSE(existing.OpenExisting("block", 65));
  // The failed call also gave up the 64-byte mapping opened just before.
  EXPECT_FALSE(existing.IsOpen());
  EXPECT_FALSE(existing.OpenExisting("missing", 16));
  EXPECT_FALSE(std::filesystem::exists(root / "shm/missing"));
}

TEST(SharedBlockTest, RefusesNamesThatAreNotPlainFileNames) {
  testing_support::TestRoot root;
  for (const char* name : {"", ".", "..", "../escape", "a/b", "a\\b", "a b", "name\n"}) {
    os::SharedBlock block;
    EXPECT_FALSE(block.OpenOrCreate(name, 16)) << name;
  }
  os::SharedBlock empty;
  EXPECT_FALSE(empty.OpenOrCreate("zero", 0));
  EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "escape"));
  EXPECT_TRUE(std::filesystem::is_empty(root / "shm"));
}

}  // namespace
