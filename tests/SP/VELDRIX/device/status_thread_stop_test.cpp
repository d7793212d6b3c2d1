// The device object in this process, over the simulated reader: a status
// thread that CloseDevice had to give up while it was inside the reader
// library leaves without touching the device once the call returns, even
// after the device has been destroyed.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "CTool.h"
#include "CVELDRIXDev.h"
#include "DR300_1372.h"
#include "os/clock.h"
#include "polling.h"
#include "reader_test_support.h"
#include "tool_fixture.h"

namespace {

using namespace reader_testing;

constexpr const char* kThreadEnd = "CVELDRIXDev::DeviceStatusThread()  End LockCount=";
constexpr const char* kDeviceDestroyed = "CVELDRIXDev::~CVELDRIXDev()   End LockCount=";

class StatusThreadStopTest : public tool_testing::ServiceStaticsTest {
 protected:
  void SetUp() override {
    StartService();
    os::SetTimeScaleForTesting(0.05);
  }
};

TEST_F(StatusThreadStopTest, ThreadGivenUpInsideAVersionReadLeavesTheDestroyedDeviceAlone) {
  // Every version read fails, so the status thread asks again at each poll.
  InjectFault("UPCARevision", ReplyFault(DR300_INTERNAL_ERROR, 0, {}, {}, {}, {}, 1000000));
  auto* device = new CVELDRIXDev("CardReader1");
  g_pTool->SetTraceLevel(65535);  // the device set the (missing) registry level
  ASSERT_EQ(device->ConnectDevice(), WFS_SUCCESS);
  ASSERT_TRUE(testing_support::WaitUntil([] { return CallCount("UPCARevision") >= 3; }, 10000)) << "the thread reads the version";

  // Its next version read blocks inside the library, with the device lock held,
  // for longer than the close waits.
  reader_sim::Fault hang;
  hang.kind = reader_sim::FaultKind::Delay;
  hang.delayMs = 1500;
  InjectFault("UPCARevision", hang);
  ASSERT_TRUE(testing_support::WaitUntil([] { return CurrentState().faults.count("UPCARevision") == 0; }, 10000))
      << "the thread is inside the call";

  EXPECT_EQ(device->CloseDevice(), WFS_SUCCESS);
  ASSERT_NE(TraceText().find("Status thread did not end"), std::string::npos) << "the thread was given up";
  delete device;  // as the framework does at the end of the service
  ASSERT_NE(TraceText().find(kDeviceDestroyed), std::string::npos);

  // The call returns into a thread whose device is gone: it must leave at once.
  ASSERT_TRUE(testing_support::WaitUntil([&] { return TraceText().find(kThreadEnd) != std::string::npos; }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the thread's last line be its last act
  // After the destructor's last line the device object writes only the
  // thread's end line.
  const std::string trace = TraceText();
  std::istringstream lines(trace.substr(trace.find(kDeviceDestroyed)));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line.find("CVELDRIXDev::") == std::string::npos) continue;
    EXPECT_NE(line.find(kThreadEnd), std::string::npos) << line;
  }
  EXPECT_EQ(trace.find("DeviceStatusThread()   EP Version Data"), std::string::npos);
}

}  // namespace
