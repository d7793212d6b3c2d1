// Reading a card's magnetic tracks end to end: the customer inserts and
// withdraws the card while CardReader.ReadRawData waits, or dips it faster
// than the status thread polls; tracks that fail the length checks; a wait
// that times out; tracks of a card that has gone are never handed out; a card
// reported out together with a device fault is not read.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "base64.h"
#include "service_under_test.h"
#include "xfs/xfs_idc.h"

namespace veldrix_test {
namespace {

// Test data only, no real card number.
constexpr const char* kTrack1 = "B4000000000000002^TEST/CARD^29121010000000000000000";
constexpr const char* kTrack2 = "4000000000000002=29121010000000000000";
constexpr const char* kTrack3 = "011234567890123456=000000000000000000000000";

std::string TrackText(const Reply& reply, const char* track) {
  std::vector<std::uint8_t> bytes;
  if (!reply.payload.contains(track) || !xfs_host::Base64Decode(reply.payload[track].value("data", ""), bytes)) {
    return "<missing>";
  }
  return std::string(bytes.begin(), bytes.end());
}

std::future<Reply> StartRead(const ServiceUnderTest& service, const nlohmann::json& tracks, int timeoutMs = 20000) {
  return std::async(std::launch::async,
                    [&service, tracks, timeoutMs] { return service.Send("CardReader.ReadRawData", tracks, timeoutMs); });
}

TEST(CardReaderRead, ReadsTheTracksOfACardInsertedAndWithdrawn) {
  ServiceUnderTest service;
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));

  auto read = StartRead(service, {{"track1", true}, {"track2", true}, {"track3", true}});
  ASSERT_TRUE(service.WaitForTrace(" Wait for MAGNETIC CARD "));
  service.Reader({"insert", "--track1", kTrack1, "--track2", kTrack2, "--track3", kTrack3});
  ASSERT_TRUE(service.WaitForTrace(" CARD ==> >> PRESENT << "));
  service.Reader({"withdraw"});

  const Reply reply = read.get();
  ASSERT_TRUE(reply.completed);
  EXPECT_EQ(reply.completionCode, "success") << reply.errorDescription;
  EXPECT_EQ(TrackText(reply, "track1"), kTrack1);
  EXPECT_EQ(TrackText(reply, "track2"), kTrack2);
  EXPECT_EQ(TrackText(reply, "track3"), kTrack3);

  const std::string trace = service.Trace();
  EXPECT_NE(trace.find("Try to read MS Track Data..."), std::string::npos);
  EXPECT_NE(trace.find(" GetMagData is Success~!! "), std::string::npos);
  // The entry LED was lit for the customer and switched off at the end.
  EXPECT_NE(trace.find(" End LED Control LED=[ON] Result=[0]"), std::string::npos);
  EXPECT_NE(trace.find(" End LED Control LED=[OFF] Result=[0]"), std::string::npos);
  // Accept (07), ReadTrack (08) and GetTrackData (09) leave start and end records.
  const std::string log = service.EventLog();
  for (const char* operation : {"07", "08", "09"}) {
    EXPECT_TRUE(HasRecord(log, operation, "## Start ##")) << operation;
    EXPECT_TRUE(HasRecord(log, operation, "## End ##")) << operation;
  }
}

TEST(CardReaderRead, CardDippedFasterThanAPollIsStillRead) {
  ServiceUnderTest service;
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));

  auto read = StartRead(service, {{"track2", true}});
  ASSERT_TRUE(service.WaitForTrace(" Wait for MAGNETIC CARD "));
  service.Reader({"dip", "--track2", kTrack2});

  const Reply reply = read.get();
  EXPECT_EQ(reply.completionCode, "success") << reply.errorDescription;
  EXPECT_EQ(TrackText(reply, "track2"), kTrack2);
  EXPECT_NE(service.Trace().find(" CARD ==> >> PRESENT(FAST) << "), std::string::npos);
}

TEST(CardReaderRead, TracksFailingTheChecksGiveInvalidMedia) {
  struct Case {
    std::vector<std::string> card;
    nlohmann::json tracks;
    const char* finding;
  };
  const Case cases[] = {
      {{"--track2", kTrack2}, {{"track1", true}}, " Track 1 is Empty! "},
      {{"--card", "tracks_too_long"}, {{"track2", true}}, " Track 2 Data is too long! "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finding);
    ServiceUnderTest service;
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));

    auto read = StartRead(service, c.tracks);
    ASSERT_TRUE(service.WaitForTrace(" Wait for MAGNETIC CARD "));
    std::vector<std::string> dip{"dip"};
    dip.insert(dip.end(), c.card.begin(), c.card.end());
    service.Reader(dip);

    const Reply reply = read.get();
    EXPECT_EQ(reply.completionCode, "commandErrorCode");
    EXPECT_EQ(reply.errorCode, "invalidMedia");
    EXPECT_EQ(reply.DeviceResult(), WFS_ERR_IDC_INVALIDMEDIA);
    const std::string trace = service.Trace();
    EXPECT_NE(trace.find(c.finding), std::string::npos);
    EXPECT_NE(trace.find(" End -> WFS_ERR_IDC_INVALIDMEDIA "), std::string::npos);
  }
}

TEST(CardReaderRead, WaitWithoutACardTimesOut) {
  ServiceUnderTest service;
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));

  const Reply reply = service.Send("CardReader.ReadRawData", {{"track2", true}}, 300);
  EXPECT_EQ(reply.completionCode, "timeOut");
  const std::string trace = service.Trace();
  EXPECT_NE(trace.find(" WFS_ERR_TIMEOUT "), std::string::npos);
  EXPECT_NE(trace.find(" End LED Control LED=[OFF] Result=[0]"), std::string::npos);
}

TEST(CardReaderRead, TracksOfACardThatHasGoneAreNeverHandedOut) {
  ServiceUnderTest service;
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));

  // A chip-only read leaves the stripe's tracks unfetched in the reader.
  service.Reader({"insert", "--card", "chip_and_mag"});
  ASSERT_TRUE(service.WaitForMedia(WFS_IDC_MEDIAPRESENT));
  const Reply chip = service.Send("CardReader.ReadRawData", {{"chip", true}}, 10000);
  ASSERT_EQ(chip.completionCode, "success") << chip.errorDescription;
  ASSERT_EQ(service.Send("CardReader.ChipPower", {{"chipPower", "off"}}).completionCode, "success");
  service.Reader({"withdraw"});
  ASSERT_TRUE(service.WaitForMedia(WFS_IDC_MEDIANOTPRESENT));

  // With no card in the reader, a track read waits for one.
  const Reply reply = service.Send("CardReader.ReadRawData", {{"track1", true}, {"track2", true}}, 1500);
  EXPECT_EQ(reply.completionCode, "timeOut") << reply.payload.dump();
  EXPECT_FALSE(reply.payload.contains("track2"));
  const std::string trace = service.Trace();
  EXPECT_EQ(trace.find(" CARD ==> >> PRESENT(FAST) << "), std::string::npos);
  EXPECT_EQ(trace.find(" GetMagData is Success~!! "), std::string::npos);
}

TEST(CardReaderRead, CardReportedOutWithADeviceFaultIsNotRead) {
  ServiceUnderTest service;
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));

  auto read = StartRead(service, {{"track2", true}});
  ASSERT_TRUE(service.WaitForTrace(" Wait for MAGNETIC CARD "));
  service.Reader({"insert", "--track2", kTrack2});
  ASSERT_TRUE(service.WaitForTrace("Try to read MS Track Data..."));
  // The reader now reports the latch closed with no card in it ('4'), tracks
  // captured ('1'): the card is out, and the device is in fault.
  service.Reader({"fault", "UPCAStatus", "--times", "1000", "--result", "0", "--status", "41"});

  const Reply reply = read.get();
  EXPECT_EQ(reply.completionCode, "hardwareError") << reply.errorDescription;
  EXPECT_EQ(reply.DeviceResult(), WFS_ERR_HARDWARE_ERROR);
  const std::string trace = service.Trace();
  EXPECT_NE(trace.find(" WFS_IDC_DEVOFFLINE/HWERROR "), std::string::npos);
  EXPECT_EQ(trace.find(" GetMagData is Success~!! "), std::string::npos);
  service.Reader({"faults", "clear"});
}

}  // namespace
}  // namespace veldrix_test
