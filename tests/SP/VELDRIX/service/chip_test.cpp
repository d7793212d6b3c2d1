// Chip card operations end to end with the delivered chip card file: the
// answer to reset, one exchange (and the PIN kept out of the trace), the
// input checks of ProcessChipIO, and chip power.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip_card.h"
#include "os/text.h"
#include "reader_state.h"
#include "service_under_test.h"
#include "xfs/xfs_idc.h"

namespace veldrix_test {
namespace {

// VERIFY with a plaintext PIN block carrying the PIN 1234.
constexpr const char* kVerify = "0020008008241234FFFFFFFFFF";

class CardReaderChip : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));
    service.Reader({"insert", "--card", "chip_and_mag"});
    ASSERT_TRUE(service.WaitForMedia(WFS_IDC_MEDIAPRESENT));
    const Reply activate = service.Send("CardReader.ReadRawData", {{"chip", true}}, 10000);
    ASSERT_EQ(activate.completionCode, "success") << activate.errorDescription;
    ASSERT_TRUE(activate.payload.contains("chip"));
    EXPECT_EQ(HexOf(activate.payload["chip"][0].value("data", "")), kAtr);
  }

  Reply ChipIO(const std::string& protocol, const std::string& hex) {
    return service.Send("CardReader.ChipIO", {{"chipProtocol", protocol}, {"chipData", Base64(hex)}});
  }
  Reply Power(const char* action) { return service.Send("CardReader.ChipPower", {{"chipPower", action}}); }

  ServiceUnderTest service;
};

TEST_F(CardReaderChip, ExchangesCommandsWithTheChip) {
  EXPECT_EQ(service.Status().value("fwChipPower", -1), WFS_IDC_CHIPONLINE);

  const Reply select = ChipIO("chipT0", kSelect);
  ASSERT_EQ(select.completionCode, "success") << select.errorDescription;
  EXPECT_EQ(HexOf(select.payload.value("chipData", "")), kSelectAnswer);
  EXPECT_EQ(select.payload.value("chipProtocol", ""), "chipT0");

  const Reply verify = ChipIO("chipT1", kVerify);
  ASSERT_EQ(verify.completionCode, "success") << verify.errorDescription;
  EXPECT_EQ(HexOf(verify.payload.value("chipData", "")), "9000");

  // Every command is traced, but a PIN never is.
  const std::string trace = service.Trace();
  EXPECT_NE(trace.find("ChipData={00 A4 04 00 07 A0 00 00 00 03 10 10 })"), std::string::npos);
  EXPECT_NE(trace.find("ChipData={00 20 00 80 08 ** ** ** ** ** ** ** ** })"), std::string::npos);
  EXPECT_EQ(trace.find("24 12 34"), std::string::npos);
}

TEST_F(CardReaderChip, TracesChipAnswersWithoutTheCardNumber) {
  // READ RECORD answers with the card number 4000000000000002 in template 70.
  const Reply record = ChipIO("chipT0", kReadRecord);
  ASSERT_EQ(record.completionCode, "success") << record.errorDescription;
  EXPECT_EQ(HexOf(record.payload.value("chipData", "")), kRecordAnswer);

  const std::string trace = service.Trace();
  EXPECT_NE(trace.find("{70 11 5A 08 40 00 00 ** ** ** 00 02 5F 24 03 29 12 31 90 00 "), std::string::npos);
  EXPECT_EQ(trace.find("40 00 00 00 00 00 00 02"), std::string::npos);
}

TEST_F(CardReaderChip, RejectsBadChipInputBeforeSendingIt) {
  struct Case {
    const char* protocol;
    std::string hex;
    const char* completion;
    const char* errorCode;
    int result;
  };
  const Case cases[] = {
      {"chipT0", "", "invalidData", "", WFS_ERR_INVALID_DATA},
      {"chipT0", std::string(2002, '0'), "invalidData", "", WFS_ERR_INVALID_DATA},  // 1001 bytes
      {"chipProtocolNotRequired", kSelect, "commandErrorCode", "protocolNotSupported", WFS_ERR_IDC_PROTOCOLNOTSUPP},
  };
  service.Reader({"calls", "--clear"});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.protocol << " with " << c.hex.size() / 2 << " bytes");
    const Reply reply = ChipIO(c.protocol, c.hex);
    EXPECT_EQ(reply.completionCode, c.completion);
    EXPECT_EQ(reply.errorCode, c.errorCode);
    EXPECT_EQ(reply.DeviceResult(), c.result);
  }
  EXPECT_EQ(service.Atmctl({"reader", "calls"}).out.find("ICCardTransmit"), std::string::npos);

  // 1000 bytes is the largest command that is sent.
  const Reply largest = ChipIO("chipT0", "00B2010C" + std::string(1992, '0'));
  EXPECT_NE(largest.completionCode, "invalidData");
  EXPECT_NE(service.Atmctl({"reader", "calls"}).out.find("ICCardTransmit"), std::string::npos);
}

TEST_F(CardReaderChip, PowersTheChip) {
  const Reply cold = Power("cold");
  EXPECT_EQ(cold.errorCode, "chipPowerNotSupported");
  EXPECT_EQ(cold.DeviceResult(), WFS_ERR_IDC_CHIPPOWERNOTSUPP);

  EXPECT_EQ(Power("warm").completionCode, "success");

  EXPECT_EQ(Power("off").completionCode, "success");
  EXPECT_EQ(service.Status().value("fwChipPower", -1), WFS_IDC_CHIPPOWEREDOFF);
  // A powered-off chip takes no command.
  EXPECT_EQ(ChipIO("chipT0", kSelect).errorCode, "invalidMedia");

  // With the card gone, power off succeeds without asking the reader.
  service.Reader({"withdraw"});
  ASSERT_TRUE(service.WaitForMedia(WFS_IDC_MEDIANOTPRESENT));
  service.Reader({"calls", "--clear"});
  EXPECT_EQ(Power("off").completionCode, "success");
  EXPECT_EQ(service.Atmctl({"reader", "calls"}).out.find("ICCardDeactivate"), std::string::npos);
}

}  // namespace
}  // namespace veldrix_test
