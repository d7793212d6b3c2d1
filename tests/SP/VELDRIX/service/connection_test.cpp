// Connecting the card reader service: with a reader, without one (both ways
// of AsyncInitialize), a reader that refuses its initialise command, and
// settings that are missing or out of range.
#include <gtest/gtest.h>

#include <optional>

#include "service_under_test.h"
#include "xfs/xfs_idc.h"

namespace veldrix_test {
namespace {

TEST(CardReaderConnect, WithReaderComesOnlineAndReportsVersions) {
  ServiceUnderTest service;
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));

  // Versions where the machine's other software reads them.
  EXPECT_EQ(service.Nvram(754, 11), std::string("V 05.00.18\0", 11));
  EXPECT_EQ(service.Nvram(898, 10), "3898-02A V");  // the field holds 10 characters
  EXPECT_FALSE(service.GetString("ComDLL").empty());

  const std::string trace = service.Trace();
  EXPECT_NE(trace.find(" EP Version Data = { 3898-02A V1.00 }"), std::string::npos);
  EXPECT_NE(trace.find("Success to Device Status Thread Start !!"), std::string::npos);
  EXPECT_NE(trace.find("CVELDRIXDev::ConnectDevice()   End Ret=(0)"), std::string::npos);
  const std::string log = service.EventLog();
  EXPECT_TRUE(HasRecord(log, "05", "LatchControl OK!"));
  EXPECT_TRUE(HasRecord(log, "01", "## SP Start ##"));
  EXPECT_TRUE(HasRecord(log, "05", "## End ##"));
}

// A second start for the running service's name ends before it touches the
// board, the trace or the reader: no start record, no trace line, and the
// running service keeps its reader.
TEST(CardReaderConnect, SecondStartIsRefusedBeforeItTouchesAnything) {
  ServiceUnderTest service;
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));
  const std::string trace = service.Trace();
  const std::string log = service.EventLog();

  const testing_support::RunResult second = testing_support::RunProgram(
      testing_support::BinPath("VELDRIXCE"), {std::string("SERVICE:") + ServiceUnderTest::kServiceName}, {}, 20000);
  EXPECT_EQ(second.exitCode, 1) << second.err;
  EXPECT_NE(second.err.find("the service CardReader1 already runs"), std::string::npos) << second.err;
  EXPECT_EQ(CountOf(service.EventLog(), "## SP Start ##"), CountOf(log, "## SP Start ##"));
  EXPECT_EQ(CountOf(service.Trace(), "ConnectDevice()   End"), CountOf(trace, "ConnectDevice()   End"));
  EXPECT_EQ(service.Status()["fwDevice"], WFS_IDC_DEVONLINE);
  EXPECT_NE(service.process().Errors().find("VELDRIXCE: service CardReader1 takes connections on "), std::string::npos)
      << service.process().Errors();
}

TEST(CardReaderConnect, WithoutReaderDependsOnAsyncInitialize) {
  struct Case {
    DWORD asyncInitialize;
    bool threadStarted;
    const char* endTrace;
  };
  const Case cases[] = {
      {1, true, "CVELDRIXDev::ConnectDevice()   End Ret=(0)"},
      {0, false, "End Ret=(WFS_ERR_DEV_NOT_READY2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "AsyncInitialize " << c.asyncInitialize);
    ServiceUnderTest service;
    service.Reader({"unplug"});
    service.SetDword("AsyncInitialize", c.asyncInitialize);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.WaitForTrace(c.endTrace));

    const nlohmann::json status = service.Status();
    EXPECT_EQ(status.value("fwDevice", -1), WFS_IDC_DEVOFFLINE);
    EXPECT_EQ(status.value("fwMedia", -1), WFS_IDC_MEDIAUNKNOWN);
    EXPECT_EQ(service.Nvram(26, 8), std::string("9311200\0", 8));
    const std::string trace = service.Trace();
    EXPECT_NE(trace.find("Fail to Connect Device!!"), std::string::npos);
    EXPECT_EQ(trace.find("Success to Device Status Thread Start !!") != std::string::npos, c.threadStarted);

    if (c.asyncInitialize == 0) {
      // The framework connects again before a command; that fails too.
      EXPECT_EQ(service.Send("CardReader.Reset").completionCode, "deviceNotReady");
    } else {
      // The status thread keeps restoring the connection: a reader that
      // appears later is taken into service.
      service.Reader({"plug"});
      EXPECT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));
    }
  }
}

TEST(CardReaderConnect, RefusedInitialiseLeavesHardwareErrorPending) {
  ServiceUnderTest service;
  // The reader answers the connect's initialise with a negative reply.
  service.Reader({"fault", "CRWInitialize", "--negative", "10"});
  ASSERT_TRUE(service.Start());
  EXPECT_TRUE(service.WaitForDevice(WFS_IDC_DEVHWERROR));
  // The error stays pending while the reader answers its polls.
  EXPECT_TRUE(service.WaitForTrace("DeviceStatusThread()  Start"));
  EXPECT_EQ(service.Status().value("fwDevice", -1), WFS_IDC_DEVHWERROR);
  EXPECT_EQ(service.Nvram(26, 7), "3101000");

  // A successful reset clears it.
  EXPECT_EQ(service.Send("CardReader.Reset").completionCode, "success");
  EXPECT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));
}

TEST(CardReaderConnect, MissingAndOutOfRangeSettingsAreTracedWithWhatWasRead) {
  struct Row {
    const char* name;
    std::optional<DWORD> value;  // none: the value is missing
    const char* errorTrace;      // the read result, then the value read (0 when missing)
    const char* optionTrace;     // the value in use
  };
  const Row rows[] = {
      {"Baudrate", std::nullopt, "m_dwBaudrate Error (0)[0]", "# Baudrate    : 9600"},
      {"ChipPowerRet", std::nullopt, "m_dwChipPowerRet Error (0)(0)", "# ChipPowerRet: 0"},
      {"EPDownloadOption", 7, "m_dwEPDownloadOption Error (1)(7)", "# EPDownloadOption: 0"},
      {"EPDownloadRetryCount", std::nullopt, "m_dwEPDownloadRetryCount Error (0)(0)", "# EPDownloadRetryCount: 3"},
      {"EPDownloadDelete", 5, "m_dwEPDownloadDelete Error (1)(5)", "# EPDownloadDelete: 0"},
      {"LatchOption", std::nullopt, "LatchOption Error (0)(0)", "# LatchOption: 0"},
      {"StatusOKIfCardNotPresent", 2, "StatusOKIfCardNotPresent Error (1)(2)", "# StatusOKIfCardNotPresent: 0"},
  };
  ServiceUnderTest service;
  for (const Row& row : rows) {
    if (row.value) {
      service.SetDword(row.name, *row.value);
    } else {
      service.DeleteValue(row.name);
    }
  }
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));
  const std::string trace = service.Trace();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(trace.find(row.errorTrace), std::string::npos);
    EXPECT_NE(trace.find(row.optionTrace), std::string::npos);
  }
  EXPECT_EQ(trace.find("(-1)"), std::string::npos) << "no internal marker reaches the trace";
}

}  // namespace
}  // namespace veldrix_test
