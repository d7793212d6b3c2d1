// The card reader service with its chip on a card in a PC/SC reader: whole
// XFS4IoT sessions against the real PC/SC stack (a pcscd of the test's own
// with the virtual reader driver) and a virtual card that answers from the
// delivered chip card file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "chip_card.h"
#include "pcsc_chip.h"
#include "pcsc_stack.h"
#include "reader_state.h"
#include "service_under_test.h"
#include "virtual_card.h"
#include "xfs/xfs_idc.h"

namespace veldrix_test {
namespace {

// Loads the chip that the virtual card answers from. The checks are EXPECT because gtest's ASSERT
// cannot be used in a function that returns a value. If the file does not load, or holds no chip,
// the caller gets an empty ChipData.
reader_sim::ChipData DeliveredChip() {
  reader_sim::CardData card;
  std::string error;
  EXPECT_TRUE(reader_sim::LoadCardFile(std::string(ATM_SOURCE_DIR) + "/config/cards/chip_and_mag.json", card, error))
      << error;
  return card.chip.value_or(reader_sim::ChipData{});
}

// Returns the whole file as text. A file that cannot be opened gives an empty string and reports
// no failure.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own PC/SC stack, service and virtual card. SetUp ends with the service online
// and the card still outside the reader, so a test decides itself when the card goes in.
class CardReaderOnPcsc : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = pcsc_test::PcscStack::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    std::string error;
    bool skip = false;
    // A failed start has two outcomes: with skip set the test is skipped, otherwise it fails. Both
    // macros return from SetUp, and gtest then does not run the test body.
    if (!pcsc.Start(error, skip)) {
      if (skip) GTEST_SKIP() << error;
      FAIL() << error;
    }
    // The card is built only after pcsc.Start has succeeded, as it takes its port from the running
    // stack.
    card = std::make_unique<pcsc_test::VirtualCard>(pcsc.cardPort(), DeliveredChip());
    // The chip source is chosen before the service starts, so its first connect already runs
    // against the PC/SC reader.
    service.Reader({"chip-source", "pcsc", pcsc_test::PcscStack::kReaderName});
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));
    EXPECT_EQ(service.Status().value("fwMedia", -1), WFS_IDC_MEDIANOTPRESENT);
  }

  // Puts the card into the PC/SC reader and activates its chip.
  void InsertAndActivate() {
    ASSERT_TRUE(card->Insert());
    ASSERT_TRUE(service.WaitForMedia(WFS_IDC_MEDIAPRESENT));
    // Reading only the chip powers it up and returns its answer to reset. The ChipIO calls in the
    // tests rely on this having been done.
    const Reply activate = service.Send("CardReader.ReadRawData", {{"chip", true}}, 10000);
    ASSERT_EQ(activate.completionCode, "success") << activate.errorDescription;
    ASSERT_TRUE(activate.payload.contains("chip"));
    EXPECT_EQ(HexOf(activate.payload["chip"][0].value("data", "")), kAtr);
  }

  Reply ChipIO(const std::string& hex) {
    return service.Send("CardReader.ChipIO", {{"chipProtocol", "chipT0"}, {"chipData", Base64(hex)}});
  }

  pcsc_test::PcscStack pcsc;  // first: its socket is the service's
  ServiceUnderTest service;
  // Null until SetUp builds it. Members are destroyed in reverse order, so the card goes before
  // the service and the stack.
  std::unique_ptr<pcsc_test::VirtualCard> card;
};

TEST_F(CardReaderOnPcsc, RunsAChipSessionWithTheCardInThePcscReader) {
  InsertAndActivate();
  EXPECT_EQ(service.Status().value("fwChipPower", -1), WFS_IDC_CHIPONLINE);

  const Reply select = ChipIO(kSelect);
  ASSERT_EQ(select.completionCode, "success") << select.errorDescription;
  EXPECT_EQ(HexOf(select.payload.value("chipData", "")), kSelectAnswer);
  const Reply record = ChipIO(kReadRecord);
  ASSERT_EQ(record.completionCode, "success") << record.errorDescription;
  EXPECT_EQ(HexOf(record.payload.value("chipData", "")), kRecordAnswer);
  // Each exchange reached the card once, as sent.
  const std::vector<std::string> seen = card->Requests();
  // A count of 0 would mean the answer did not come from the card, and 2 that the command was
  // repeated.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), kSelect), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), kReadRecord), 1);

  const Reply off = service.Send("CardReader.ChipPower", {{"chipPower", "off"}});
  EXPECT_EQ(off.completionCode, "success") << off.errorDescription;
  EXPECT_EQ(service.Status().value("fwChipPower", -1), WFS_IDC_CHIPPOWEREDOFF);
  // The card was powered down after the last exchange.
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::vector<std::string> seen = card->Requests();
        // Both searches run from the newest entry backwards. With {READ RECORD, "power off"} the
        // second one meets "power off" before lastRecord and the condition holds. With {"power
        // off", READ RECORD} its range is empty, it returns lastRecord, and the wait goes on.
        const auto lastRecord = std::find(seen.rbegin(), seen.rend(), kReadRecord);
        return std::find(seen.rbegin(), lastRecord, "power off") != lastRecord;
      },
      5000));

  // The card's answers are kept nowhere: not in the reader's state, not in
  // its call log, and the trace shows the card number masked.
  const std::string state = FileText((service.root().path() / "devices/reader.json").string());
  const std::string calls = service.Atmctl({"reader", "calls"}).out;
  for (const std::string& answer : {std::string(kSelectAnswer), std::string(kRecordAnswer), std::string(kAtr)}) {
    EXPECT_EQ(state.find(answer), std::string::npos) << answer;
    EXPECT_EQ(calls.find(answer), std::string::npos) << answer;
  }
  // Shows that the call log did record the exchanges, so the answers are not absent merely because
  // the log is empty.
  EXPECT_NE(calls.find("ICCardTransmit"), std::string::npos);
  // The trace writes bytes separated by spaces, so the card number is searched for in that form.
  EXPECT_EQ(service.Trace().find("40 00 00 00 00 00 00 02"), std::string::npos);

  // Taken out of the PC/SC reader, the card is withdrawn.
  card->Remove();
  EXPECT_TRUE(service.WaitForMedia(WFS_IDC_MEDIANOTPRESENT));
}

TEST_F(CardReaderOnPcsc, ACardTakenOutMidExchangeFailsTheCommandOnly) {
  InsertAndActivate();
  reader_sim::Bytes readRecord;
  ASSERT_TRUE(reader_sim::ParseHex(kReadRecord, readRecord));
  // Armed only after the activation, so the card leaves on the READ RECORD sent below and not
  // earlier.
  card->RemoveOnCommand(readRecord);

  const Reply record = ChipIO(kReadRecord);
  EXPECT_NE(record.completionCode, "success");
  EXPECT_TRUE(service.WaitForMedia(WFS_IDC_MEDIANOTPRESENT));
  // Losing the card changes the media state only; the device must stay online.
  EXPECT_EQ(service.Status().value("fwDevice", -1), WFS_IDC_DEVONLINE);

  // The next card works as ever.
  card->RemoveOnCommand({});
  InsertAndActivate();
  EXPECT_EQ(ChipIO(kSelect).completionCode, "success");
}

TEST_F(CardReaderOnPcsc, ReportsAStoppedPcscdAndRecoversWhenItIsBack) {
  InsertAndActivate();
  // The card is taken out before the stack stops, so InsertAndActivate puts it in afresh after the
  // restart.
  card->Remove();
  pcsc.Stop();
  EXPECT_TRUE(service.WaitForDevice(WFS_IDC_DEVOFFLINE));
  const testing_support::RunResult shown = service.Atmctl({"reader", "status"});
  EXPECT_NE(shown.out.find("pcscd is not running (SCARD_E_NO_SERVICE)"), std::string::npos) << shown.out;

  std::string error;
  bool skip = false;
  // Here skip is not consulted: the stack already started once in SetUp, so a failure now fails
  // the test.
  ASSERT_TRUE(pcsc.Start(error, skip)) << error;
  EXPECT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));
  InsertAndActivate();
  EXPECT_EQ(ChipIO(kSelect).completionCode, "success");
}

TEST_F(CardReaderOnPcsc, TellsOfAReaderHeldByAnotherProgramAndGoesOnOnceItIsFree) {
  ASSERT_TRUE(card->Insert());
  ASSERT_TRUE(service.WaitForMedia(WFS_IDC_MEDIAPRESENT));
  // Another program takes the card for itself.
  reader_pcsc::PcscChip other(reader_pcsc::SystemPcscApi());
  other.UseReader(pcsc_test::PcscStack::kReaderName);
  std::vector<std::uint8_t> atr;
  // From this successful power-on until PowerOff below, the other program holds the card, and the
  // service's own activation meets a sharing violation.
  ASSERT_EQ(other.PowerOn(false, atr), 0);
  const testing_support::RunResult shown = service.Atmctl({"reader", "status"});
  EXPECT_NE(shown.out.find("card present, held by another program"), std::string::npos) << shown.out;

  const Reply activate = service.Send("CardReader.ReadRawData", {{"chip", true}}, 10000);
  EXPECT_NE(activate.completionCode, "success");
  EXPECT_NE(service.Atmctl({"reader", "calls"}).out.find("pcsc=SCARD_E_SHARING_VIOLATION"), std::string::npos);

  other.PowerOff();
  EXPECT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));
  // The card was never taken out in this test, so Insert is called with it still in the reader and
  // must still return true.
  InsertAndActivate();
}

TEST_F(CardReaderOnPcsc, ReadsTheTracksOfAPairedStripeWhenTheCardIsDipped) {
  // Replaces the source set in SetUp while the service is running, now with the stripe of the
  // mag_only card file paired to the PC/SC reader.
  service.Reader({"chip-source", "pcsc", pcsc_test::PcscStack::kReaderName, "--stripe", "mag_only"});
  // Send blocks until the read ends, so it runs on its own thread while the card is moved here. If
  // an ASSERT below leaves the test early, the future's destructor still waits for that thread, so
  // the captured fixture outlives it.
  auto read = std::async(std::launch::async,
                         [this] { return service.Send("CardReader.ReadRawData", {{"track2", true}}, 20000); });
  ASSERT_TRUE(service.WaitForTrace(" Wait for MAGNETIC CARD "));
  ASSERT_TRUE(card->Insert());
  // The card stays in until the service has seen it, so this takes the ordinary insert and
  // withdraw path and not the one for a card dipped between two polls.
  ASSERT_TRUE(service.WaitForTrace(" CARD ==> >> PRESENT << "));
  card->Remove();
  const Reply reply = read.get();
  ASSERT_EQ(reply.completionCode, "success") << reply.errorDescription;
  std::vector<std::uint8_t> track;
  ASSERT_TRUE(xfs_host::Base64Decode(reply.payload["track2"].value("data", ""), track));
  EXPECT_EQ(std::string(track.begin(), track.end()), "4000000000000002=29121010000000000000");
}

}  // namespace
}  // namespace veldrix_test
