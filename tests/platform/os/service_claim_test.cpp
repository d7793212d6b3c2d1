#include "os/service_claim.h"

#include <gtest/gtest.h>

#include "test_root.h"

namespace {

// A name is held by one claim at a time; a start without a name holds the
// program's own name, which is the name that service runs under.
TEST(ServiceClaimTest, ANameIsHeldOnceAndAnEmptyNameIsTheProgramsName) {
  testing_support::TestRoot root;
  os::ServiceClaim first;
  ASSERT_EQ(os::ClaimServiceOrSay(first, "PROGRAM", ""), 0);
  os::ServiceClaim second;
  EXPECT_EQ(os::ClaimServiceOrSay(second, "PROGRAM", "PROGRAM"), 1);
  os::ServiceClaim other;
  EXPECT_EQ(os::ClaimServiceOrSay(other, "PROGRAM", "Other1"), 0);
  os::ServiceClaim invalid;
  EXPECT_EQ(os::ClaimServiceOrSay(invalid, "PROGRAM", "a/b"), 2);
}

}  // namespace
