// NVRAM areas of the board stand-in: mapping rules and write-through.
#include <gtest/gtest.h>

#include <cstring>

#include "PX7100DLL.h"
#include "test_root.h"

namespace {

TEST(NvramAreaTest, SystemAreaMappingRules) {
  testing_support::TestRoot root;
  struct Case {
    int area;
    int size;
    bool mapped;
  };
  // 4096 is the largest size that maps: area 5 asks for exactly that and gets it, area 8 asks for
  // 4097 and gets null, as do a negative area and a size of zero.
  const Case cases[] = {{5, 4096, true}, {3, 1, true}, {8, 4097, false}, {-1, 16, false}, {2, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("area " + std::to_string(c.area) + " size " + std::to_string(c.size));
    void* address = GetSystemAddr(c.area, c.size);
    EXPECT_EQ(address != nullptr, c.mapped);
    if (address != nullptr) {
      // Area 3 asks for one byte, yet its file is the full 4096 zero bytes, so the size asked for
      // does not set the file's length.
      EXPECT_EQ(root.ReadFile("nvram/system" + std::to_string(c.area) + ".bin"), std::string(4096, '\0'));
      EXPECT_EQ(FreeSystemAddr(address), 1);
    }
  }
  int notMapped = 0;
  EXPECT_EQ(FreeSystemAddr(&notMapped), 0);
}

TEST(NvramAreaTest, CopyAndFillWriteThroughToTheAreaFile) {
  testing_support::TestRoot root;
  auto* area = static_cast<BYTE*>(GetSystemAddr(3, 4096));
  ASSERT_NE(area, nullptr);
  // Six bytes from 384 end at 389, so the fill at 390 follows without a gap and both writes read
  // back as one run of ten characters.
  NvramCopyMemory(area + 384, "271828", 6);
  NvramSetMemory(area + 390, 0x41, 4);
  NvramCopyMemory(area + 4094, "\x01\x02", 2);  // the last two bytes of the area
  EXPECT_EQ(FreeSystemAddr(area), 1);
  const std::string file = root.ReadFile("nvram/system3.bin");
  ASSERT_EQ(file.size(), 4096u);
  EXPECT_EQ(file.substr(384, 10), "271828AAAA");
  EXPECT_EQ(file.substr(4094), "\x01\x02");
}

TEST(NvramAreaTest, JournalAndLogAreasAreSeparateFiles) {
  testing_support::TestRoot root;
  auto* journal = static_cast<BYTE*>(GetJNLAddr(0));
  auto* log = static_cast<BYTE*>(GetLOGAddr(0));
  ASSERT_NE(journal, nullptr);
  ASSERT_NE(log, nullptr);
  NvramCopyMemory(journal, "J", 1);
  NvramCopyMemory(log, "L", 1);
  EXPECT_EQ(FreeSystemAddr(journal), 0) << "a journal area is not a system area";
  // The refused call above left the mapping in place, so the journal's own release still succeeds.
  EXPECT_EQ(FreeJNLAddr(journal), 1);
  EXPECT_EQ(FreeLOGAddr(log), 1);
  EXPECT_EQ(root.ReadFile("nvram/journal0.bin").substr(0, 1), "J");
  EXPECT_EQ(root.ReadFile("nvram/log0.bin").substr(0, 1), "L");
  EXPECT_EQ(GetJNLAddr(-2), nullptr);
}

}  // namespace
