// The record writer and the input part helpers on a block in memory: the
// bytes the simulator reads, the bound of a long text, and the trimming a
// Clear key leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "CSimRecordWriter.h"
#include "TtuSimulatorProtocol.h"
#include "sim_input_part.h"

namespace {

class RecordWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { block_.fill(0xEE); }

  std::int32_t Int(std::size_t offset) const {
    std::int32_t value;
    std::memcpy(&value, block_.data() + offset, sizeof value);
    return value;
  }
  std::string Text() const { return reinterpret_cast<const char*>(block_.data() + ttu_sim::kRecordText); }

  alignas(4) std::array<std::uint8_t, ttu_sim::kSharedBlockSize> block_{};
  CSimRecordWriter writer_;
};

TEST_F(RecordWriterTest, RecordsCarryTheirFieldsAtTheProtocolOffsets) {
  writer_.PutText(block_.data(), 3, -1, 0x04, L"AB\u00e9", 3);
  EXPECT_EQ(block_[ttu_sim::kRecordType], ttu_sim::kRecordTextType);
  EXPECT_EQ(block_[1], 0xEE);  // the three bytes after the type are left alone
  EXPECT_EQ(Int(ttu_sim::kRecordX), 3);
  EXPECT_EQ(Int(ttu_sim::kRecordY), -1);
  EXPECT_EQ(Int(ttu_sim::kRecordCount), 3);
  EXPECT_EQ(Int(ttu_sim::kRecordHeight), 1);
  EXPECT_EQ(Int(ttu_sim::kRecordAttributes), 4);
  EXPECT_EQ(Text(), "AB\xe9");

  writer_.PutClearArea(block_.data(), 5, 6, 7, 8);
  EXPECT_EQ(block_[ttu_sim::kRecordType], ttu_sim::kRecordClearArea);
  EXPECT_EQ(Int(ttu_sim::kRecordX), 5);
  EXPECT_EQ(Int(ttu_sim::kRecordY), 6);
  EXPECT_EQ(Int(ttu_sim::kRecordCount), 7);
  EXPECT_EQ(Int(ttu_sim::kRecordHeight), 8);
  EXPECT_EQ(Int(ttu_sim::kRecordAttributes), 0);

  writer_.PutClearAll(block_.data(), 128, 64);
  EXPECT_EQ(block_[ttu_sim::kRecordType], ttu_sim::kRecordClearAll);
  EXPECT_EQ(Int(ttu_sim::kRecordX), 0);
  EXPECT_EQ(Int(ttu_sim::kRecordY), 0);
  EXPECT_EQ(Int(ttu_sim::kRecordCount), 128);
  EXPECT_EQ(Int(ttu_sim::kRecordHeight), 64);
  // The input part is the simulator's: records never touch it.
  EXPECT_EQ(block_[ttu_sim::kInputCount], 0xEE);
}

TEST_F(RecordWriterTest, LongTextIsCutToTheFieldWithItsCount) {
  const std::wstring longText(1500, L'x');
  writer_.PutText(block_.data(), 0, 0, 0, longText.c_str(), 1500);
  EXPECT_EQ(Int(ttu_sim::kRecordCount), 1023);
  EXPECT_EQ(Text(), std::string(1023, 'x'));
  EXPECT_EQ(block_[ttu_sim::kInputCount], 0xEE);

  // A text that fits keeps the count it was given.
  writer_.PutText(block_.data(), 0, 0, 0, L"_    ", 2);
  EXPECT_EQ(Int(ttu_sim::kRecordCount), 2);
  EXPECT_EQ(Text(), "_    ");
}

TEST_F(RecordWriterTest, ZeroBlockClearsTheRequestedPart) {
  writer_.ZeroBlock(block_.data(), CSimRecordWriter::kInputPart);
  EXPECT_EQ(block_[ttu_sim::kInputCount - 1], 0xEE);
  for (std::size_t i = ttu_sim::kInputCount; i < ttu_sim::kInputCount + ttu_sim::kInputPartBytes; ++i) {
    ASSERT_EQ(block_[i], 0) << i;
  }
  EXPECT_EQ(block_[2073], 0xEE);

  writer_.ZeroBlock(block_.data(), CSimRecordWriter::kWholeBlock);
  for (std::size_t i = 0; i < block_.size(); ++i) ASSERT_EQ(block_[i], 0) << i;

  // A block that is not mapped is never written.
  writer_.ZeroBlock(nullptr, CSimRecordWriter::kWholeBlock);
  writer_.PutText(nullptr, 0, 0, 0, L"x", 1);
}

TEST_F(RecordWriterTest, TrimAfterEraseDropsTheErasedKeyAndTheClearKey) {
  struct Case {
    std::uint8_t count;
    std::size_t handled;  // the erasing key is the last of these
    std::uint8_t countAfter;
    std::size_t handledAfter;
  };
  const Case cases[] = {
      {1, 1, 0, 0},        // a Clear alone
      {2, 2, 0, 0},        // one character and its Clear
      {3, 3, 1, 1},
      {255, 255, 253, 253},
      {4, 3, 4, 3},        // a newer key follows the Clear: it keeps its place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << int(c.count) << ", handled " << c.handled);
    block_.fill(0xEE);
    block_[ttu_sim::kInputCount] = c.count;
    EXPECT_EQ(sim_input::TrimAfterErase(block_.data(), c.handled), c.handledAfter);
    EXPECT_EQ(block_[ttu_sim::kInputCount], c.countAfter);
    // The codes below what is kept stay, the dropped ones are zero, and codes
    // the reader has not handled are never touched.
    for (std::size_t i = 0; i < c.handled; ++i) {
      EXPECT_EQ(block_[ttu_sim::kInputKeys + i], i < c.handledAfter ? 0xEE : 0) << i;
    }
    EXPECT_EQ(block_[ttu_sim::kInputKeys + c.handled], 0xEE);
  }
}

TEST_F(RecordWriterTest, ReaderTakesEachCodeBelowTheCountAndEmptiesOnlyAHandledPart) {
  block_.fill(0);
  const std::uint8_t keys[] = {'1', '2', ttu_sim::kKeyClear};
  std::memcpy(block_.data() + ttu_sim::kInputKeys, keys, sizeof keys);
  block_[ttu_sim::kInputCount] = 2;
  EXPECT_EQ(sim_input::KeyAt(block_.data(), 0), '1');
  EXPECT_EQ(sim_input::KeyAt(block_.data(), 1), '2');
  EXPECT_EQ(sim_input::KeyAt(block_.data(), 2), 0);  // stored, but not yet counted
  EXPECT_EQ(sim_input::KeyAt(nullptr, 0), 0);

  // A key came after the handled two: the part stays as it is.
  block_[ttu_sim::kInputCount] = 3;
  EXPECT_EQ(sim_input::DropHandled(block_.data(), 2), 2u);
  EXPECT_EQ(block_[ttu_sim::kInputCount], 3);
  EXPECT_EQ(sim_input::KeyAt(block_.data(), 2), ttu_sim::kKeyClear);
  // All three handled: emptied.
  EXPECT_EQ(sim_input::DropHandled(block_.data(), 3), 0u);
  EXPECT_EQ(block_[ttu_sim::kInputCount], 0);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(block_[ttu_sim::kInputKeys + i], 0) << i;
}

}  // namespace
