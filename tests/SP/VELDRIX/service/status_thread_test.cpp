// The status thread: two failed polls are tolerated, the third takes the
// device offline and restores the connection; an unplugged reader is taken
// back into service when it returns, with a pending error reported again.
#include <gtest/gtest.h>

#include <string>

#include "service_under_test.h"
#include "xfs/xfs_idc.h"

namespace veldrix_test {
namespace {

constexpr const char* kWentDown = "[0 -> KD_DEV_RET_DOWN/KD_DEV_RET_FAIL]";
constexpr const char* kCameBack = "[2 -> KD_DEV_RET_OK]";
constexpr const char* kFailedPoll = "CSorvekDrv::StatusRequest()  End [2]";
constexpr const char* kGoodPoll = "CSorvekDrv::StatusRequest()  End [0]";

TEST(CardReaderStatusThread, ToleratesTwoFailedPollsAndActsOnTheThird) {
  // A failed poll is one status request whose four library calls all fail
  // (result 8: the command could not be sent).
  struct Case {
    int failedPolls;
    bool wentOffline;
  };
  for (const Case c : {Case{2, false}, Case{3, true}}) {
    SCOPED_TRACE(testing::Message() << c.failedPolls << " failed polls");
    ServiceUnderTest service;
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));

    const std::string times = std::to_string(4 * c.failedPolls);
    service.Reader({"fault", "UPCAStatus", "--times", times, "--result", "8"});
    // Wait for the failed polls, then for two good ones after them.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(service.Trace(), kFailedPoll) == std::size_t(c.failedPolls); }));
    const std::size_t goodPolls = CountOf(service.Trace(), kGoodPoll);
    ASSERT_TRUE(WaitUntil([&] { return CountOf(service.Trace(), kGoodPoll) >= goodPolls + 2; }));
    EXPECT_EQ(service.Status().value("fwDevice", -1), WFS_IDC_DEVONLINE);

    const std::string trace = service.Trace();
    EXPECT_EQ(CountOf(trace, kWentDown), c.wentOffline ? 1u : 0u);
    EXPECT_EQ(CountOf(trace, kCameBack), c.wentOffline ? 1u : 0u);
  }
}

TEST(CardReaderStatusThread, UnpluggedReaderGoesOfflineAndComesBack) {
  ServiceUnderTest service;
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));

  service.Reader({"unplug"});
  EXPECT_TRUE(service.WaitForStatus([](const nlohmann::json& s) {
    return s.value("fwDevice", -1) == WFS_IDC_DEVOFFLINE && s.value("fwMedia", -1) == WFS_IDC_MEDIAUNKNOWN &&
           s.value("fwChipPower", -1) == WFS_IDC_CHIPUNKNOWN;
  }));
  EXPECT_EQ(CountOf(service.Trace(), kWentDown), 1u);

  service.Reader({"plug"});
  EXPECT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));
}

TEST(CardReaderStatusThread, PendingErrorIsReportedAgainWhenTheReaderReturns) {
  ServiceUnderTest service;
  // The connect's initialise is refused: hardware error 3101000 pending.
  service.Reader({"fault", "CRWInitialize", "--negative", "10"});
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVHWERROR));

  service.Reader({"unplug"});
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVOFFLINE));
  EXPECT_NE(service.Nvram(26, 7), "3101000");  // the lost connection reported its own codes

  service.Reader({"plug"});
  EXPECT_TRUE(service.WaitForTrace("ErrorCode Recovery [3101000]"));
  EXPECT_TRUE(service.WaitForDevice(WFS_IDC_DEVHWERROR));
  EXPECT_EQ(service.Nvram(26, 7), "3101000");
}

}  // namespace
}  // namespace veldrix_test
