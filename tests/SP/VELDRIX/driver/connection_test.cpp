// The driver's connection lifecycle against the simulated reader.
#include <gtest/gtest.h>

#include "driver_fixture.h"

namespace {

using namespace driver_testing;
using namespace reader_testing;

// Starts from a driver that is constructed but not connected, because the inherited SetUp stops
// short of opening it. Tests that need a connection call Open() first, which also empties the call
// and report records.
class ConnectionTest : public DriverTest {};

// Lines that a successful open traces once each. TraceCount compares them literally, so the uneven
// spacing before the arrows is part of the match. The first entry also stands for the whole set
// when a failed open must trace none of them.
constexpr const char* kParameterTraces[] = {
    "m_CrdParam.uiReplyForCommandSendingTimeout   ==> 3000", "m_CrdParam.uiReplyForCommandExecutionTimeout ==> 10000",
    "m_CrdParam.uiMaxCommandRetry    ==> 5",                   "m_CrdParam.fCommandMessageCheck ==> 1",
    "m_CrdParam.fReplyMessageCheck   ==> 1",                   "m_CrdParam.uiMaxReplyRequire    ==> 3",
    "m_CrdParam.uiCharacterTimeout   ==> 100",                 "m_CrdParam.uiDelayTimeForReaction ==> 10",
    "m_CrdParam.fCrdModeCheck ==> 1",
};

TEST_F(ConnectionTest, OpenRetriesAfterAFailedConnect) {
  // One failing connect is queued, so the second attempt succeeds. The cause is traced in hex:
  // 0x20 appears as "Cause=20".
  InjectFault("ConnectDevice", ReplyFault(0x20));
  EXPECT_EQ(drv_->OpenDevice(L"COM1", 9600, 0), KD_DEV_RET_OK);
  EXPECT_EQ(drv_->m_bConnected.load(), 1);
  EXPECT_EQ(TraceCount("## Open Device Fail2(Cause=20, 0) - 1 ##"), 1);
  // Counting the bare prefix as well rules out a further failure line with another cause or
  // number.
  EXPECT_EQ(TraceCount("Open Device Fail2"), 1);
  EXPECT_EQ(CallCount("ConnectDevice"), 2);
  EXPECT_EQ(CallCount("DisconnectDevice"), 1);
  EXPECT_TRUE(TraceHas(std::string("## Open Device Success DeviceId=[") + std::to_string(drv_->m_wDeviceId) +
                       "] Baudrate=[9600] ##"));
  for (const char* line : kParameterTraces) EXPECT_EQ(TraceCount(line), 1) << line;
  EXPECT_EQ(drv_->m_strDllInfo, L"DR300_1372 V1.04 (simulated dip reader)");
  EXPECT_NE(CallLines("ConnectDevice").back().find("port=COM1, parameter=9600"), std::string::npos);
}

// In each row OpenDevice gives up after three connects, matched by three disconnects. The refused
// port leaves the flag at 0 and traces three Fail2 lines when loud, none when silent. Result 5
// takes the default branch instead: three default lines, and the flag ends at 1.
TEST_F(ConnectionTest, OpenFailureCodes) {
  struct Row {
    const char* what;
    std::wstring port;
    BOOL silent;
    reader_sim::Fault fault;  // on ConnectDevice; times 0 = none
    int connectedAfter;
    int fail2Traces, defaultTraces;
    bool secondInquiryFails;
  } rows[] = {
      // COM12 is not one of the reader's ports: the library answers 0x10.
      {"silent 0x10", L"COM12", 1, ReplyFault(0, 0, {}, {}, {}, {}, 0), 0, 0, 0, false},
      {"loud 0x10", L"COM12", 0, ReplyFault(0, 0, {}, {}, {}, {}, 0), 0, 3, 0, false},
      {"default", L"COM1", 0, ReplyFault(5, 0, {}, {}, {}, {}, 3), 1, 0, 3, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A fault left over from one row would otherwise answer the connects of the next.
    ChangeState([](auto& s) { s.faults.clear(); });
    if (row.fault.times > 0) InjectFault("ConnectDevice", row.fault);
    ForgetReports();
    // ForgetReports does not clear the trace, so each row compares growth since this point rather
    // than totals.
    const int fail2 = TraceCount("Open Device Fail2"), defaults = TraceCount("## default Error ##");
    const int parameterLines = TraceCount(kParameterTraces[0]);
    const int inquiryFailures = TraceCount("InquireCrdParameter Fail ErrorCode=[1]");
    EXPECT_EQ(drv_->OpenDevice(row.port, 9600, row.silent), KD_DEV_RET_FAIL);
    EXPECT_EQ(drv_->m_bConnected.load(), row.connectedAfter);
    EXPECT_EQ(CallCount("ConnectDevice"), 3);
    EXPECT_EQ(CallCount("DisconnectDevice"), 3);
    EXPECT_EQ(TraceCount("Open Device Fail2") - fail2, row.fail2Traces);
    EXPECT_EQ(TraceCount("## default Error ##") - defaults, row.defaultTraces);
    EXPECT_EQ(TraceCount(kParameterTraces[0]), parameterLines) << "no parameter lines after a failed open";
    EXPECT_EQ(TraceCount("InquireCrdParameter Fail ErrorCode=[1]") - inquiryFailures, row.secondInquiryFails ? 1 : 0);
  }
}

TEST_F(ConnectionTest, RestoreConnectionReopensAndInitialises) {
  Open();
  // A value the driver does not return, so the checks can tell "stored" from "left alone".
  int initResult = -77;
  EXPECT_EQ(drv_->RestoreConnection(initResult), 1);
  EXPECT_EQ(initResult, KD_DEV_RET_OK);
  EXPECT_EQ(drv_->m_bConnected.load(), 1);
  std::vector<std::string> order;
  for (const auto& line : CallLines()) {
    for (const char* fn : {"DisconnectDevice", "ConnectDevice", "CRWInitialize"}) {
      // The space before the name and the bracket after it tie the match to a whole function name
      // in the call line.
      if (line.find(std::string(" ") + fn + "(") != std::string::npos) order.push_back(fn);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"DisconnectDevice", "ConnectDevice", "CRWInitialize"}));
  EXPECT_NE(CallLines("CRWInitialize")[0].find("mode=2, led=0/0"), std::string::npos);

  ChangeState([](auto& s) { s.plugged = false; });
  initResult = -77;
  EXPECT_EQ(drv_->RestoreConnection(initResult), 0);
  EXPECT_EQ(initResult, -77) << "left untouched when the reopen fails";
  EXPECT_FALSE(TraceHas("## Open Device Fail2")) << "the reopen is silent";
}

TEST_F(ConnectionTest, InitializeSendsModeAndLedAndMayIgnoreTheReply) {
  // The refusal comes after the flag is stored but before any library call, so a failed call still
  // changes the driver's state.
  EXPECT_EQ(drv_->Initialize(1, '2', 1), KD_DEV_RET_FAIL) << "not connected";
  EXPECT_EQ(drv_->m_bUseLED, 1) << "the LED flag is stored first";
  EXPECT_EQ(CallCount("CRWInitialize"), 0);

  Open();
  // These settings reach the library only while the LED flag is 1, giving led=3/5; with the flag
  // at 0 the same settings are sent as 0/0.
  drv_->m_dwLEDColor = '3';
  drv_->m_dwLightSec = '5';
  EXPECT_EQ(drv_->Initialize(1, '2', 1), KD_DEV_RET_OK);
  EXPECT_NE(CallLines("CRWInitialize")[0].find("mode=2, led=3/5"), std::string::npos);
  EXPECT_EQ(drv_->Initialize(0, '2', 1), KD_DEV_RET_OK);
  EXPECT_NE(CallLines("CRWInitialize")[1].find("led=0/0"), std::string::npos);

  InjectFault("CRWInitialize", NegativeFault("23"));
  EXPECT_EQ(drv_->Initialize(0, '2', 0), KD_DEV_RET_OK) << "analyse 0 ignores the reply";
  // The previous call used up its fault even though it ignored the reply, so the same one is
  // queued again for the analysed call.
  InjectFault("CRWInitialize", NegativeFault("23"));
  EXPECT_EQ(drv_->Initialize(0, '2', 1), KD_DEV_RET_JUNOK);
}

TEST_F(ConnectionTest, CloseReportsARefusedDisconnect) {
  Open();
  EXPECT_EQ(drv_->CloseDevice(), KD_DEV_RET_OK);
  EXPECT_TRUE(ReportedCodes().empty());
  EXPECT_EQ(drv_->CloseDevice(), KD_DEV_RET_FAIL) << "the id is no longer registered";
  EXPECT_EQ(ReportedCodes(), std::vector<std::string>{"9312300"});
  EXPECT_EQ(drv_->m_bConnected.load(), 1) << "close leaves the flag alone";
  // The entry line is written before the outcome is known, so the refused close counts too.
  EXPECT_EQ(TraceCount("(65535)[1]  IDC  SP  Normal  CSorvekDrv::CloseDevice()   Start "), 2);
}

}  // namespace
