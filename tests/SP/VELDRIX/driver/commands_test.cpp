// The driver's card, chip, latch and download commands against the simulated
// reader.
#include <gtest/gtest.h>

#include <cstring>

#include "driver_fixture.h"
#include "os/clock.h"

namespace {

using namespace driver_testing;
using namespace reader_testing;

// Every test starts with an opened driver and an empty call log: CommandsRefuseWhenNotConnected
// expects no library calls at all, so the counts cover only the commands under test.
class CommandsTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    Open();
  }
};

TEST_F(CommandsTest, StatusRequestRestoresTheConnectionAfterFourFailures) {
  // The last argument makes four calls in a row fail, which uses up all attempts, numbered 0 to 3.
  // Restoring the connection does not rescue the command: it still returns the failure and leaves
  // m_bConnected at 0.
  InjectFault("UPCAStatus", ReplyFault(8, 0, {}, {}, {}, {}, 4));
  EXPECT_EQ(drv_->StatusRequest('0'), KD_DEV_RET_DOWN);
  EXPECT_EQ(CallCount("UPCAStatus"), 4) << "the status call itself is never retried by the binding";
  EXPECT_EQ(CallCount("ConnectDevice"), 1) << "one restore";
  EXPECT_EQ(CallCount("CRWInitialize"), 1);
  EXPECT_EQ(drv_->m_bConnected.load(), 0) << "the last status result still counts";
  const auto records = EventRecords("## RestoreConnection Status Retry ##");
  ASSERT_EQ(records.size(), 4u);
  for (const auto& r : records) {
    EXPECT_EQ(RecordKind(r), 'O');
    EXPECT_EQ(RecordOperation(r), "30");
  }
  for (int call = 0; call < 4; ++call) {
    EXPECT_TRUE(TraceHas("RestoreConnection Retry start= [" + std::to_string(call) + "]"));
  }
  EXPECT_TRUE(TraceHas("Error  CSorvekDrv::StatusRequest()  RestoreConnection Retry End= [3]"));
  // StatusRequest polls with the library's retry count at 0 and must put 5 back even after
  // failing, or later commands would run without retries.
  EXPECT_NE(CallLines("SetCrdParameter").back().find("retry=5"), std::string::npos) << "retry count restored";
}

TEST_F(CommandsTest, StatusRequestRecoversOnTheSecondCall) {
  // This fault is used up by the first call, so the second succeeds. One failure leaves one event
  // record and does not reconnect.
  InjectFault("UPCAStatus", ReplyFault(8));
  EXPECT_EQ(drv_->StatusRequest('0'), KD_DEV_RET_OK);
  EXPECT_EQ(CallCount("UPCAStatus"), 2);
  EXPECT_EQ(CallCount("ConnectDevice"), 0);
  EXPECT_EQ(EventRecords("## RestoreConnection Status Retry ##").size(), 1u);
  EXPECT_EQ(TraceCount("RestoreConnection Retry start="), 1);
  EXPECT_NE(CallLines("SetCrdParameter").front().find("retry=0"), std::string::npos) << "polls without retries";
}

TEST_F(CommandsTest, CommandsRefuseWhenNotConnected) {
  drv_->m_bConnected = 0;
  TRACK_DATA_RECORD tracks{};
  // Each text is both the tail of the expected trace line and the label of a failed check, so it
  // must match the driver's wording exactly, double spaces included.
  const std::pair<const char*, std::function<int()>> commands[] = {
      {"StatusRequest()  StatusRequest Fail", [&] { return drv_->StatusRequest('0'); }},
      {"UnlatchCard()  UnlatchCard Fail", [&] { return drv_->UnlatchCard(); }},
      {"ReadVersion()  ReadVersion Fail", [&] { return drv_->ReadVersion(); }},
      {"LEDControl()  LEDControl Fail", [&] { return drv_->LEDControl(1, 1); }},
      {"ReadTrackDataOnIdle()  ReadTrackData Fail", [&] { return drv_->ReadTrackDataOnIdle(&tracks); }},
      {"ChipInitialize()  ChipInitialize Fail", [&] { return drv_->ChipInitialize(); }},
      {"SendChipIoData()  SendChipIoData Fail", [&] { return drv_->SendChipIoData(); }},
      {"ChipPower()  ChipPower Fail", [&] { return drv_->ChipPower(8); }},
      {"EPDownload()  m_bConnected Fail", [&] { return drv_->EPDownload(L"\\ATM\\Firm\\ICRW3898-02B.bin"); }},
  };
  for (const auto& [line, command] : commands) {
    EXPECT_EQ(command(), KD_DEV_RET_FAIL) << line;
    EXPECT_TRUE(TraceHas(std::string("  Error  CSorvekDrv::") + line)) << line;
  }
  EXPECT_EQ(reader_sim::ReadCalls(), "") << "nothing reaches the library";
  // The driver is still disconnected here, yet this succeeds where LEDControl(1, 1) failed: a
  // first argument of 0 is handled before the connection check.
  EXPECT_EQ(drv_->LEDControl(0, 1), KD_DEV_RET_OK) << "LED not in use: nothing to do";
}

TEST_F(CommandsTest, ReadTrackDataCopiesTracksWithinTheirAreas) {
  // The guard lies directly behind the record, so a copy that runs past the end of the record
  // changes guard[0].
  struct Guarded {
    TRACK_DATA_RECORD record;
    BYTE guard[32];
  };
  // The long card's lengths are expected as 100, 50 and 120, above the 76, 37 and 104 that
  // FindTrackDataFault lets pass, so a length check can still reject such a card.
  struct Row {
    const char* card;
    WORD lengths[3];
  } rows[] = {
      {"mag_only", {51, 37, 61}},
      {"tracks_too_long", {100, 50, 120}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.card);
    const reader_sim::CardData card = DeliveredCard(row.card);
    DipCard(card);
    Guarded g;
    // The 0xEE fill makes untouched bytes recognisable, both in bReserved and in the guard.
    std::memset(&g, 0xEE, sizeof(g));
    ASSERT_EQ(drv_->ReadTrackDataOnIdle(&g.record), KD_DEV_RET_OK);
    EXPECT_EQ(g.record.wTrackStatus, 0);
    EXPECT_EQ(g.record.wReserved, 0);
    EXPECT_EQ(g.record.bReserved[0], 0xEE) << "the 76-byte field is not touched";
    EXPECT_EQ(g.record.wTrack1Length, row.lengths[0]);
    EXPECT_EQ(g.record.wTrack2Length, row.lengths[1]);
    EXPECT_EQ(g.record.wTrack3Length, row.lengths[2]);
    const std::pair<const BYTE*, std::size_t> areas[] = {
        {g.record.bTrack1, sizeof(g.record.bTrack1)},
        {g.record.bTrack2, sizeof(g.record.bTrack2)},
        {g.record.bTrack3, sizeof(g.record.bTrack3)},
    };
    for (int i = 0; i < 3; ++i) {
      // Dereferencing needs a card with all three tracks; a row for a card that lacks one would
      // have to handle the empty optional first.
      const std::string& text = *card.tracks[i];
      // Only the part that fits its field is compared, so a track longer than its area is checked
      // by its leading bytes and the test never reads beyond the field.
      const std::size_t stored = std::min(text.size(), areas[i].second);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(areas[i].first), stored), text.substr(0, stored));
    }
    EXPECT_EQ(g.guard[0], 0xEE) << "nothing written past the record";
    EXPECT_TRUE(TraceHas(" GetMagData is Success~!! "));
  }
}

TEST_F(CommandsTest, ReadTrackDataFailureLeavesTheLengths) {
  DipCard(DeliveredCard("mag_only"));
  InjectFault("GetMagData", NegativeFault("23"));
  TRACK_DATA_RECORD record;
  // Filling with 0xAB turns each untouched WORD into 0xABAB. The status and reserved words are
  // cleared even when the read fails, but the lengths are not written, so a caller may use them
  // only after KD_DEV_RET_OK.
  std::memset(&record, 0xAB, sizeof(record));
  EXPECT_EQ(drv_->ReadTrackDataOnIdle(&record), KD_DEV_RET_JUNOK);
  EXPECT_EQ(record.wTrackStatus, 0);
  EXPECT_EQ(record.wReserved, 0);
  EXPECT_EQ(record.wTrack1Length, 0xABAB);
  EXPECT_EQ(record.wTrack2Length, 0xABAB);
  EXPECT_EQ(record.wTrack3Length, 0xABAB);
}

TEST_F(CommandsTest, ChipCommandsOnAChipCard) {
  InsertCard(DeliveredCard("chip_and_mag"));
  ASSERT_EQ(drv_->ChipInitialize(), KD_DEV_RET_OK);
  EXPECT_EQ(reader_sim::ToHex(drv_->m_byData, drv_->m_wDataLength), "3B6800000073C84013009000");
  EXPECT_EQ(drv_->m_chCardPosition.load(), '7');

  const BYTE select[] = {0x00, 0xA4, 0x04, 0x00, 0x0E};
  // The command goes in through m_byChipIn and m_wChipInLength, both set before the call. The
  // reply comes back in m_byData, replacing the one ChipInitialize left there.
  drv_->m_wChipInLength = sizeof(select);
  std::memcpy(drv_->m_byChipIn, select, sizeof(select));
  ASSERT_EQ(drv_->SendChipIoData(), KD_DEV_RET_OK);
  EXPECT_EQ(reader_sim::ToHex(drv_->m_byData, drv_->m_wDataLength).substr(0, 4), "6F1A");

  ASSERT_EQ(drv_->ChipPower(4), KD_DEV_RET_OK);
  EXPECT_EQ(CallCount("UPCAIccWarmReset"), 1);
  // Clearing the log here limits the next counts to ChipPower(2), which returns OK without a chip
  // command, while 4 does a warm reset and 8 deactivates the chip.
  reader_sim::ClearCalls();
  EXPECT_EQ(drv_->ChipPower(2), KD_DEV_RET_OK);
  EXPECT_EQ(CallCount("SetCrdParameter"), 1) << "the retry count is still set";
  EXPECT_EQ(CallLines().size(), 2u) << "but no chip command is sent";
  ASSERT_EQ(drv_->ChipPower(8), KD_DEV_RET_OK);
  EXPECT_EQ(CallCount("ICCardDeactivate"), 1);
  EXPECT_EQ(drv_->m_chCardPosition.load(), '3') << "power off releases the latch";
}

TEST_F(CommandsTest, ChipInitializeResults) {
  // Each setup must run just before its own ChipInitialize, since an injected fault is spent by
  // one call. No row removes the mute card, so the later results come from the injected replies
  // and not from the card.
  struct Row {
    const char* what;
    std::function<void()> setup;
    int expected;
  } rows[] = {
      {"mute chip", [] { InsertCard(DeliveredCard("chip_mute")); }, KD_DEV_RET_INVALID_MEDIA},
      {"shutter 10", [] { InjectFault("ICCardActivate", NegativeFault("10")); }, KD_DEV_RET_OK},
      {"shutter 02", [] { InjectFault("ICCardActivate", NegativeFault("02")); }, KD_DEV_RET_OK},
      {"junk 23", [] { InjectFault("ICCardActivate", NegativeFault("23")); }, KD_DEV_RET_JUNOK},
      {"data 04", [] { InjectFault("ICCardActivate", NegativeFault("04")); }, KD_DEV_RET_INVALID_DATA},
  };
  for (const auto& row : rows) {
    row.setup();
    EXPECT_EQ(drv_->ChipInitialize(), row.expected) << row.what;
  }
  // The shutter errors are turned into success for the caller, so the trace is the only place
  // checked here where they still show.
  EXPECT_EQ(TraceCount("Shutter Error. Return WFS_SUCCESS[10]"), 1);
  EXPECT_EQ(TraceCount("Shutter Error. Return WFS_SUCCESS[02]"), 1);
}

TEST_F(CommandsTest, WarmResetErrorReports) {
  InsertCard(DeliveredCard("chip_and_mag"));
  ASSERT_EQ(drv_->ChipInitialize(), KD_DEV_RET_OK);
  struct Row {
    DWORD result;
    const char* description;
  } rows[] = {
      {16, "_UPCA_ICC_WARM_RESET_PARAMETER_ERROR : The parameter code given by the wParameterCode was invalid."},
      {32, "_UPCA_ICC_WARM_RESET_DATA_EXIST_ERROR : Although this API needs no data, some data was given."},
      {3, "_UPCA_ICC_WARM_RESET_PARAMETER_ERROR."},
  };
  for (const auto& row : rows) {
    // Dropping earlier reports lets the comparison below demand exactly one report for each
    // result.
    ForgetReports();
    InjectFault("UPCAIccWarmReset", ReplyFault(row.result, 0, NullReply));
    EXPECT_EQ(drv_->ChipPower(4), KD_DEV_RET_ERR) << row.result;
    const std::vector<std::pair<std::string, std::string>> expected = {{"311F100", row.description}};
    EXPECT_EQ(Reports(), expected) << row.result;
  }
  // All three results report 311F100, but only 3, which has no description of its own, takes the
  // default branch and traces this line.
  EXPECT_EQ(TraceCount("Error  CSorvekDrv::ChipPower()  Default ErrorCode=[311F100]"), 1);
}

TEST_F(CommandsTest, UnlatchAndStatusReports) {
  InjectFault("UPCAOpenShutter", NegativeFault("65"));
  EXPECT_EQ(drv_->UnlatchCard(), KD_DEV_RET_OK) << "any negative reply counts as unlatched";
  EXPECT_TRUE(TraceHas("Shutter Error. Return WFS_SUCCESS[65]"));

  ForgetReports();
  InjectFault("UPCAOpenShutter", ReplyFault(32));
  EXPECT_EQ(drv_->UnlatchCard(), KD_DEV_RET_ERR);
  EXPECT_EQ(Reports().back().second,
            "_UPCA_OPEN_SHUTTER_DATA_EXIST_ERROR : Although this API needs no data, some data was given.");
  ForgetReports();
  // All four attempts have to fail, or StatusRequest would recover on a retry and return OK.
  // Result 16 gives KD_DEV_RET_ERR, whereas 8 gave KD_DEV_RET_DOWN.
  InjectFault("UPCAStatus", ReplyFault(16, 0, {}, {}, {}, {}, 4));
  EXPECT_EQ(drv_->StatusRequest('0'), KD_DEV_RET_ERR);
  EXPECT_EQ(Reports().back().second,
            "_UPCA_STATUS_PARAMETER_ERROR : The parameter code given by the wParameterCode was invalid.");
}

TEST_F(CommandsTest, ReadVersionLeavesATerminatedText) {
  ASSERT_EQ(drv_->ReadVersion(), KD_DEV_RET_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(drv_->m_byData), "3898-02A V1.00");
  // The length stays 0 although text was stored, so readers of the version must rely on the
  // terminating zero.
  EXPECT_EQ(drv_->m_wDataLength, 0);

  reader_sim::Fault full = ReplyFault(0);
  // A reply of 1024 bytes without a zero shows that the driver adds the terminator itself, at
  // index 1024.
  full.data = reader_sim::Bytes(1024, 'V');
  InjectFault("UPCARevision", full);
  ASSERT_EQ(drv_->ReadVersion(), KD_DEV_RET_OK);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(drv_->m_byData)), 1024u);
}

TEST_F(CommandsTest, LedControlSendsSettingsOrOff) {
  drv_->m_dwLEDColor = '2';
  drv_->m_dwLightSec = '4';
  ASSERT_EQ(drv_->LEDControl(1, 1), KD_DEV_RET_OK);
  EXPECT_EQ(CurrentState().ledColor, static_cast<DWORD>('2'));
  EXPECT_EQ(CurrentState().ledInterval, static_cast<DWORD>('4'));
  ASSERT_EQ(drv_->LEDControl(1, 0), KD_DEV_RET_OK);
  EXPECT_EQ(CurrentState().ledColor, static_cast<DWORD>('0'));
  EXPECT_EQ(CurrentState().ledInterval, static_cast<DWORD>('0'));
  // The stored settings survive switching off: '0' is sent for both values, but the trace still
  // shows '2' and '4' as their decimal codes 50 and 52.
  EXPECT_TRUE(TraceHas("(2)[1]  IDC  SP  Normal  CSorvekDrv::LEDControl()  Start UseLED=[1], TurnOn=[0] [50:52]"));
}

TEST_F(CommandsTest, LatchMotionControl) {
  // Mode 0 is sent as '1', while 1 and 2 are both sent as '0'.
  const std::pair<BYTE, char> sets[] = {{0, '1'}, {1, '0'}, {2, '0'}};
  for (const auto& [mode, sent] : sets) {
    ASSERT_EQ(drv_->LatchMotionControl(1, mode), KD_DEV_RET_OK);
    EXPECT_EQ(CurrentState().latchMotion, sent) << "mode " << int(mode);
    EXPECT_NE(CallLines("UPCASetLatchMotion").back().find(std::string("mode=") + sent), std::string::npos);
  }
  EXPECT_EQ(drv_->LatchMotionControl(0, 0), KD_DEV_RET_OK);
  // A first argument of 0 reads the mode instead of setting it. It finds the '0' left by mode 2,
  // traced in hexadecimal as 30.
  EXPECT_TRUE(TraceHas("(2)[1]  IDC  SP  Normal  CSorvekDrv::LatchMotionControl()  Latch Mode [30]"));
  InjectFault("UPCAReadLatchMotion", NegativeFault("23"));
  // The count is taken before the failing read, because the successful read above has already
  // traced a mode line.
  const int modeLines = TraceCount("Latch Mode [");
  EXPECT_EQ(drv_->LatchMotionControl(0, 0), KD_DEV_RET_JUNOK);
  EXPECT_EQ(TraceCount("Latch Mode ["), modeLines) << "no mode traced for a negative reply";

  // The latch command has no connection check of its own.
  drv_->m_bConnected = 0;
  reader_sim::ClearCalls();
  EXPECT_EQ(drv_->LatchMotionControl(1, 0), KD_DEV_RET_OK);
  EXPECT_EQ(CallCount("UPCASetLatchMotion"), 1);
}

TEST_F(CommandsTest, EpDownload) {
  root_.WriteFile("ATM/Firm/ICRW3898-02B.bin", "firmware image");
  ASSERT_EQ(drv_->EPDownload(L"\\ATM\\Firm\\ICRW3898-02B.bin"), KD_DEV_RET_OK);
  // The version comes from the file name: the eight characters before the dot of
  // "ICRW3898-02B.bin" are "3898-02B".
  EXPECT_EQ(CurrentState().firmware, "3898-02B");
  EXPECT_TRUE(TraceHas(" EPDownload is Success~!! "));
  EXPECT_EQ(drv_->EPDownload(L"\\ATM\\Firm\\missing.bin"), KD_DEV_RET_ERR);

  drv_->m_bConnected = 0;
  // Without this the earlier downloads would still be in the log and the zero count below would
  // fail. The file exists, so the refusal can only come from the lost connection.
  reader_sim::ClearCalls();
  EXPECT_EQ(drv_->EPDownload(L"\\ATM\\Firm\\ICRW3898-02B.bin"), KD_DEV_RET_FAIL);
  EXPECT_TRUE(TraceHas("Error  CSorvekDrv::EPDownload()  m_bConnected Fail"));
  EXPECT_EQ(CallCount("CRWDownload"), 0);
}

}  // namespace
