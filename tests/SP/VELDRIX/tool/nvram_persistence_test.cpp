// What the service writes into NVRAM area 5 is there for other programs after
// the service process has ended.
#include <gtest/gtest.h>

#include "child_process.h"
#include "test_root.h"

namespace {

using testing_support::BinPath;
using testing_support::RunProgram;

std::string HexOf(const std::string& atmctlOutput) {
  const auto start = atmctlOutput.find("hex:  ");
  const auto end = atmctlOutput.find('\n', start);
  return start == std::string::npos ? "" : atmctlOutput.substr(start + 6, end - start - 6);
}

TEST(NvramPersistenceTest, ErrorCodeAndVersionsReadBackThroughAtmctlAfterTheWriterEnded) {
  testing_support::TestRoot root;
  const auto written = RunProgram(TOOL_NVRAM_WRITER, {"9311200", "V 05.00.18", "EP-2.01.0033"});
  ASSERT_EQ(written.exitCode, 0) << written.err;

  struct Field {
    const char* offset;
    const char* length;
    const char* hex;
  };
  const Field fields[] = {
      {"26", "8", "39 33 31 31 32 30 30 00"},                 // "9311200" and its zero
      {"754", "11", "56 20 30 35 2E 30 30 2E 31 38 00"},      // "V 05.00.18"
      {"898", "11", "45 50 2D 32 2E 30 31 2E 30 30 00"},      // cut to "EP-2.01.00"
  };
  for (const Field& f : fields) {
    const auto read = RunProgram(BinPath("atmctl"), {"nvram", "read", "5", f.offset, f.length});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(HexOf(read.out), f.hex) << "offset " << f.offset;
  }
}

}  // namespace
