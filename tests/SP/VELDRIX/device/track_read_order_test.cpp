// The device object in this process, over the simulated reader: the track
// read tests for the card's withdrawal before the time-out and cancel on each
// pass, so a dip that Accept saw, with the command cancelled meanwhile, still
// hands out its tracks.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "CTool.h"
#include "CVELDRIXDev.h"
#include "os/clock.h"
#include "polling.h"
#include "reader_test_support.h"
#include "running_command.h"
#include "tool_fixture.h"

namespace {

using namespace reader_testing;

constexpr WORD kAllTracks = WFS_IDC_TRACK1 | WFS_IDC_TRACK2 | WFS_IDC_TRACK3;

class TrackReadOrderTest : public tool_testing::ServiceStaticsTest {
 protected:
  void SetUp() override {
    StartService();
    os::SetTimeScaleForTesting(0.05);
  }
  void TearDown() override {
    xfs_host::RunningCommand::Instance().End();
    ServiceStaticsTest::TearDown();
  }
};

TEST_F(TrackReadOrderTest, CancelAfterAcceptSawTheDipStillReadsTheTracks) {
  auto* device = new CVELDRIXDev("CardReader1");
  ASSERT_EQ(device->ConnectDevice(), WFS_SUCCESS);
  const reader_sim::CardData card = DeliveredCard("chip_and_mag");
  auto& command = xfs_host::RunningCommand::Instance();

  command.Begin(0);
  const int initialised = CallCount("CRWInitialize");
  auto accepted = std::async(std::launch::async, [device] { return device->Accept(kAllTracks); });
  // A failed step below ends the test; the waiting Accept then ends on the
  // cancel before its future is destroyed.
  struct CancelOnExit {
    ~CancelOnExit() { xfs_host::RunningCommand::Instance().Cancel(); }
  } cancelOnExit;
  // The card comes once Accept's initialise (which drops captured tracks) is
  // done and the wait has polled the status.
  ASSERT_TRUE(testing_support::WaitUntil([&] { return CallCount("CRWInitialize") > initialised; }, 10000))
      << TraceText();
  const int polled = CallCount("UPCAStatus");
  ASSERT_TRUE(testing_support::WaitUntil([&] { return CallCount("UPCAStatus") > polled + 1; }, 10000));
  DipCard(card);  // in and out
  ASSERT_EQ(accepted.get(), WFS_SUCCESS);
  command.Cancel();  // the cancel arrives as the card has been taken

  EXPECT_EQ(device->ReadTrack(kAllTracks), WFS_SUCCESS) << TraceText();
  BYTE* data = nullptr;
  ULONG length = 0;
  WORD status = 0;
  device->GetTrackData(WFS_IDC_TRACK2, &data, &length, &status);
  EXPECT_EQ(status, WFS_IDC_DATAOK);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, data + length), card.tracks[1].value_or(""));
  delete[] data;

  command.End();
  device->CloseDevice();
  delete device;
}

}  // namespace
