/*
 * Checks two services that work through files in the root: physical memory blocks, mapped from
 * files named after their address in hex, and the log of reboot requests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "os/phys.h"
#include "os/reboot.h"
#include "test_root.h"

namespace {

TEST(MapPhysicalTest, MapsOnlyABlockOfTheRightSize) {
  testing_support::TestRoot root;
  root.WriteFile("phys/41500000.bin", std::string(64, '\0'));
  // The file holds 64 bytes, and both a smaller and a larger request are refused.
  EXPECT_EQ(os::MapPhysical(0x41500000, 32), nullptr);   // wrong size
  EXPECT_EQ(os::MapPhysical(0x41500000, 128), nullptr);  // wrong size
  EXPECT_EQ(os::MapPhysical(0x41600000, 64), nullptr);   // no such block
  EXPECT_EQ(os::MapPhysical(0x41500000, 0), nullptr);

  void* block = os::MapPhysical(0x41500000, 64);
  ASSERT_NE(block, nullptr);
  std::memcpy(static_cast<char*>(block) + 8, "NVRAM", 5);
  os::UnmapPhysical(block, 64);
  EXPECT_EQ(root.ReadFile("phys/41500000.bin").substr(8, 5), "NVRAM");  // written through to the file
}

TEST(RequestRebootTest, AppendsOneLinePerRequest) {
  testing_support::TestRoot root;
  ASSERT_TRUE(os::RequestReboot("Korrin"));
  ASSERT_TRUE(os::RequestReboot("bad\nname"));
  // The pattern must match the whole log, so there are exactly two lines; the newline inside the
  // second name has become a space.
  const std::regex expected(
      "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} Korrin\n"
      "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} bad name\n");
  const std::string log = root.ReadFile("reboot.log");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

}  // namespace
