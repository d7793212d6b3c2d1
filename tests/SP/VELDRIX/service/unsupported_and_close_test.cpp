// Commands this dip reader does not offer, and a close while the status
// thread is stuck inside the reader library.
#include <gtest/gtest.h>

#include <string>

#include "service_under_test.h"
#include "xfs/xfs_idc.h"

namespace veldrix_test {
namespace {

TEST(CardReaderUnsupported, EachCommandAnswersForItself) {
  struct Case {
    const char* command;
    nlohmann::json payload;
    const char* traceLine;  // label and text as the trace shows them
    const char* completion;
  };
  const Case cases[] = {
      {"CardReader.Move", {{"to", "exit"}}, "CVELDRIXDev::Eject()  WFS_ERR_UNSUPP_COMMAND", "unsupportedCommand"},
      {"CardReader.Move", {{"to", "retain"}}, "CVELDRIXDev::Retain()  WFS_ERR_UNSUPP_COMMAND", "unsupportedCommand"},
      {"CardReader.WriteRawData", nlohmann::json::object(), "CVELDRIXDev::WriteData()  WFS_ERR_UNSUPP_COMMAND",
       "unsupportedCommand"},
      {"CardReader.SetKey", nlohmann::json::object(), "CVELDRIXDev::SetKeyData()  WFS_ERR_UNSUPP_COMMAND",
       "unsupportedCommand"},
      {"CardReader.ReadRawData", {{"watermark", true}}, "CVELDRIXDev::ReadTrackWm()  WFS_ERR_UNSUPP_COMMAND",
       "unsupportedCommand"},
      {"CardReader.ReadRawData", {{"security", true}}, "CVELDRIXDev::CheckSecurity()  WFS_ERR_UNSUPP_COMMAND",
       "unsupportedCommand"},
      {"CardReader.ReadRawData", {{"fluxInactive", true}}, "CVELDRIXDev::FluxInactive()  \r\n",
       "unsupportedCommand"},
      // The slot has no result; the framework knows from the capabilities
      // that there is no retain bin.
      {"CardReader.ResetCount", nlohmann::json::object(), "CVELDRIXDev::ResetBin()  WFS_ERR_UNSUPP_COMMAND",
       "unsupportedCommand"},
  };
  ServiceUnderTest service;
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.traceLine);
    const Reply reply = service.Send(c.command, c.payload);
    EXPECT_EQ(reply.completionCode, c.completion);
    EXPECT_EQ(reply.DeviceResult(), WFS_ERR_UNSUPP_COMMAND);
    EXPECT_NE(service.Trace().find(c.traceLine), std::string::npos);
  }
}

TEST(CardReaderClose, StatusThreadStuckInTheLibraryIsLeftBehind) {
  ServiceUnderTest service;
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));

  // The next status request blocks inside the library for a minute, with the
  // device lock held by the status thread.
  service.Reader({"fault", "UPCAStatus", "--delay", "60000"});
  ASSERT_TRUE(service.WaitForStatus([&](const nlohmann::json&) {
    return service.Atmctl({"reader", "status"}).out.find("UPCAStatus") == std::string::npos;
  }));

  // Stopping the service closes the device: the close gives the thread its
  // wait (scaled with the product's other pauses), leaves it behind, and the
  // process still ends cleanly.
  EXPECT_EQ(service.Stop(), 0) << service.process().Errors();

  const std::string trace = service.Trace();
  EXPECT_NE(trace.find("Status thread did not end in 10000 ms: left behind"), std::string::npos);
  EXPECT_NE(trace.find("Device lock busy: CloseDevice skipped"), std::string::npos);
  EXPECT_NE(trace.find("CVELDRIXDev::CloseDevice()   End Ret=(0)"), std::string::npos);
  EXPECT_NE(trace.find("CVELDRIXDev::~CVELDRIXDev()   End LockCount="), std::string::npos);
}

}  // namespace
}  // namespace veldrix_test
