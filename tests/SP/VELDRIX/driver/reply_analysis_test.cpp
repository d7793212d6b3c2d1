// The driver's reply analysis, reached through real commands whose answers
// the simulated reader library is told to give.
#include <gtest/gtest.h>

#include "CTool.h"
#include "driver_fixture.h"

namespace {

using namespace driver_testing;
using namespace reader_testing;

// LEDControl is the plainest command path: one library call (CRWLEDControl,
// cm 0x35, retried on 1 and 8), no retry-count setting, no report of its own.
class ReplyAnalysisTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    Open();
    // Without this first status, a later positive reply could count as a card status change and
    // add a report that the tests do not expect.
    ASSERT_EQ(drv_->StatusRequest('0'), KD_DEV_RET_OK);  // card status known: '0', '0'
    ForgetReports();
    drv_->m_dwLEDColor = '1';
    drv_->m_dwLightSec = '2';
  }
  int Led() { return drv_->LEDControl(1, 1); }
  // Queues one answer for the next Led() call on a clean record. The connected flag is set again
  // because an earlier answer may have cleared it, as library results 1 and 8 do, and the next
  // command would then not start from a connected driver.
  void Answer(const reader_sim::Fault& fault) {
    ForgetReports();
    drv_->m_bConnected = 1;
    InjectFault("CRWLEDControl", fault);
  }
};

// Walks the library results one by one. Only 1 and 8 return KD_DEV_RET_DOWN and clear the
// connected flag. Results 8 and 9 report two codes, the "Specification Error" results report none
// and only trace, and 15 reports its own code instead of the command's.
TEST_F(ReplyAnalysisTest, LibraryResultTable) {
  const std::string command = "3100000";  // "310" + ec "00" + "00"
  struct Row {
    DWORD result;
    int expected;
    std::vector<std::string> codes;
    bool disconnects;
    std::string trace;  // the row's trace line, "" for none
  } rows[] = {
      {0, KD_DEV_RET_OK, {}, false, ""},
      {1, KD_DEV_RET_DOWN, {"9313300"}, true, "_DEVICE_NOT_CONNECTED_ERROR: Command=[LEDControl]"},
      {2, KD_DEV_RET_ERR, {command}, false, "_INITIALIZE_COMMAND_NOT_COMPLETE_ERROR: Command=[LEDControl]"},
      {4, KD_DEV_RET_ERR, {command}, false, "_USER_INITIALIZE_COMMAND_NOT_COMPLETE_ERROR: Command=[LEDControl]"},
      {5, KD_DEV_RET_ERR, {command}, false, "_TOO_BIG_SIZE_DATA_ERROR: Command=[LEDControl]"},
      {6, KD_DEV_RET_ERR, {command}, false, "_UNAVAILABLE_COMMAND_IN_SUPERVISOR_MODE_ERROR: Command=[LEDControl]"},
      {8, KD_DEV_RET_DOWN, {"9313200", "9313200"}, true, "_CANNOT_SEND_COMMAND_ERROR: Command=[LEDControl]"},
      {9, KD_DEV_RET_JUNOK, {command, command}, false, "_NEGATIVE_REPLY_RECEIVED: Command=[LEDControl]"},
      {10, KD_DEV_RET_ERR, {command}, false, "_INTERNAL_ERROR: Command=[LEDControl]"},
      {13, KD_DEV_RET_ERR, {command}, false, "_SHUTTER_NOT_CLOSE_ERROR: Command=[LEDControl]"},
      {14, KD_DEV_RET_ERR, {command}, false, "_SHUTTER_NOT_OPEN_ERROR: Command=[LEDControl]"},
      {3, KD_DEV_RET_ERR, {}, false, "[LEDControl] Specification Error(3), KD_DEV_RET_ERR"},
      {7, KD_DEV_RET_ERR, {}, false, "[LEDControl] Specification Error(7), KD_DEV_RET_ERR"},
      {12, KD_DEV_RET_ERR, {}, false, "[LEDControl] Specification Error(12), KD_DEV_RET_ERR"},
      {16, KD_DEV_RET_ERR, {}, false, "[LEDControl] Specification Error(16), KD_DEV_RET_ERR"},
      {32, KD_DEV_RET_ERR, {}, false, "[LEDControl] Specification Error(32), KD_DEV_RET_ERR"},
      {15, KD_DEV_RET_ERR, {"93A5600"}, false, ""},
  };
  for (const auto& row : rows) {
    // A null reply, so that only the library result decides.
    Answer(ReplyFault(row.result, 0, NullReply, {}, {}, {}, 3));
    // The trace grows over the whole test, so the row looks at the difference.
    const int before = TraceCount("CallCmd=[LEDControl]");
    EXPECT_EQ(Led(), row.expected) << "result " << row.result;
    EXPECT_EQ(ReportedCodes(), row.codes) << "result " << row.result;
    EXPECT_EQ(drv_->m_bConnected.load(), row.disconnects ? 0 : 1) << "result " << row.result;
    if (!row.trace.empty()) {
      EXPECT_TRUE(TraceHas("Error  CSorvekDrv::_Responseanalysis()  " + row.trace)) << row.trace;
    }
    // Success and the library exception are settled without the closing CallCmd line; the other
    // results write it once.
    const bool callCmd = row.result != 0 && row.result != 15;
    EXPECT_EQ(TraceCount("CallCmd=[LEDControl]") - before, callCmd ? 1 : 0) << "result " << row.result;
  }
  // Row 8 spelled out: command, parameter, library result and driver return value are each printed
  // as two hex digits.
  EXPECT_TRUE(TraceHas("CallCmd=[LEDControl] [cm= 35H, pm= 31H] [Result: 08H, dwReturn: 02H]"));
}

TEST_F(ReplyAnalysisTest, DescriptionsOfTheCannotSendAndNegativeRows) {
  // Three faults outlast the retries, so the send failure reaches the analysis. It is reported
  // twice under one code, first naming the command and then explaining the library result.
  Answer(ReplyFault(8, 0, NullReply, {}, {}, {}, 3));
  Led();
  const std::vector<std::pair<std::string, std::string>> sendFailure = {
      {"9313200", "SEND [LEDControl]"},
      {"9313200", "_CANNOT_SEND_COMMAND_ERROR : This API failed to send a command message."}};
  EXPECT_EQ(Reports(), sendFailure);
  Answer(ReplyFault(15, 0, PositiveReply));
  EXPECT_EQ(Led(), KD_DEV_RET_ERR) << "15 fails even a positive reply";
  const std::vector<std::pair<std::string, std::string>> exception = {
      {"93A5600", "_INTERNAL_EXCEPTION_ERROR : Exception is occurred while sorvek Dll executes function"}};
  EXPECT_EQ(Reports(), exception);
}

// Shows how the two-character reader code picks the return value once the library table is
// reached. Codes without an entry of their own, such as "99", end as KD_DEV_RET_ERR. "2a" and "a2"
// check that letters fall there too and are not taken for a listed code.
TEST_F(ReplyAnalysisTest, ReaderErrorCodeTable) {
  // Result 11 with inner 11 reaches the library table's row 11, which maps
  // the reply's error code.
  const std::pair<const char*, int> rows[] = {
      {"20", KD_DEV_RET_JUNOK}, {"21", KD_DEV_RET_JUNOK}, {"22", KD_DEV_RET_JUNOK}, {"23", KD_DEV_RET_JUNOK},
      {"24", KD_DEV_RET_JUNOK}, {"25", KD_DEV_RET_JUNOK}, {"27", KD_DEV_RET_JUNOK}, {"40", KD_DEV_RET_JUNOK},
      {"30", KD_DEV_RET_DOWN},  {"60", KD_DEV_RET_DOWN},  {"70", KD_DEV_RET_DOWN},  {"72", KD_DEV_RET_DOWN},
      {"61", KD_DEV_RET_INVALID_MEDIA}, {"62", KD_DEV_RET_INVALID_MEDIA}, {"65", KD_DEV_RET_INVALID_MEDIA},
      {"66", KD_DEV_RET_INVALID_MEDIA}, {"69", KD_DEV_RET_INVALID_MEDIA},
      {"00", KD_DEV_RET_ERR},   {"26", KD_DEV_RET_ERR},   {"2a", KD_DEV_RET_ERR},   {"a2", KD_DEV_RET_ERR},
      {"99", KD_DEV_RET_ERR},
  };
  for (const auto& [ec, expected] : rows) {
    // Result 9 would not do here, since codes such as "23" and "65" then end before the table. The
    // inner value must be 11 as well: another one, such as 8, would take the place of the library
    // result.
    Answer(ReplyFault(11, 11, NegativeReply, {}, {}, reader_sim::PackStatus(ec[0], ec[1])));
    EXPECT_EQ(Led(), expected) << ec;
    // KD_DEV_RET_DOWN from a reader code such as "30" differs here from the same value caused by
    // library result 1 or 8, which does clear the flag.
    EXPECT_EQ(drv_->m_bConnected.load(), 1) << ec << ": an error code never disconnects";
  }
}

// Covers the replies that are decided before the library table. The command sent is the LED one
// throughout; the cm and pm placed in the reply choose the case. Code "04" shows the effect: with
// cm 0x49 and pm 0x33 it gives KD_DEV_RET_INVALID_DATA at once, while with cm 0x40 it falls
// through and result 9 makes it KD_DEV_RET_JUNOK.
TEST_F(ReplyAnalysisTest, NegativeReplySpecialCases) {
  struct Row {
    const char* what;
    DWORD result, internal, cm, pm;
    const char* ec;
    int expected;
    // Whether the row gets as far as the library table, seen by the CallCmd line written there.
    bool callCmd;
  } rows[] = {
      {"library success wins over the error code", 0, 0, 0x35, 0x31, "23", KD_DEV_RET_OK, false},
      {"junk error code ends at once", 9, 0, 0x35, 0x31, "23", KD_DEV_RET_JUNOK, false},
      {"invalid-media error code ends at once", 9, 0, 0x35, 0x31, "65", KD_DEV_RET_INVALID_MEDIA, false},
      {"internal error on the unlatch counts as success", 11, 11, 0x33, 0x30, "10", KD_DEV_RET_OK, false},
      {"internal error on another unlatch parameter", 11, 11, 0x33, 0x31, "10", KD_DEV_RET_ERR, true},
      {"chip data refused", 9, 0, 0x49, 0x33, "04", KD_DEV_RET_INVALID_DATA, false},
      {"chip out of sequence", 9, 0, 0x49, 0x33, "10", KD_DEV_RET_ERR, false},
      {"chip error 02", 9, 0, 0x49, 0x30, "02", KD_DEV_RET_ERR, false},
      {"latch out of sequence", 9, 0, 0x40, 0x44, "10", KD_DEV_RET_ERR, false},
      {"error 04 outside the chip commands", 9, 0, 0x40, 0x44, "04", KD_DEV_RET_JUNOK, true},
      {"other errors go through the library table", 9, 0, 0x31, 0x30, "10", KD_DEV_RET_JUNOK, true},
  };
  for (const auto& row : rows) {
    Answer(ReplyFault(row.result, row.internal, NegativeReply, row.cm, row.pm,
                      reader_sim::PackStatus(row.ec[0], row.ec[1])));
    const int before = TraceCount("CallCmd=[LEDControl]");
    EXPECT_EQ(Led(), row.expected) << row.what;
    EXPECT_EQ(TraceCount("CallCmd=[LEDControl]") - before, row.callCmd ? 1 : 0) << row.what;
    // The driver stores the pair back to front: for "23", index 1 holds '2' and index 0 holds '3'.
    // This happens even when the library result is 0 and the code has no say in the outcome.
    EXPECT_EQ(drv_->m_chErrorCode[1], row.ec[0]) << row.what << ": first character";
    EXPECT_EQ(drv_->m_chErrorCode[0], row.ec[1]) << row.what << ": second character";
  }
  // The row that went through the library table reported the command error
  // code twice (the sent command, then the negative reply).
  EXPECT_EQ(ReportedCodes(), (std::vector<std::string>{"3101000", "3101000"}));
}

// A reply that is neither positive nor negative gets a made-up error code, F plus a digit for its
// type. The last row passes a type value outside the named ones, which ends up as F7.
TEST_F(ReplyAnalysisTest, AbnormalReplyTypesAndTheirCodes) {
  // ReadVersion reports result 16 with the command error code, which shows
  // the abnormal flag and the "%X%X" rendering.
  const std::pair<DWORD, const char*> rows[] = {
      {NullReply, "311F100"},    {StatusReply, "311F200"},  {UnsolicitedMessage, "311F300"},
      {IncorrectCRC, "311F400"}, {IncorrectBCC, "311F500"}, {ReplyReceiveFailure, "311F600"},
      {9, "311F700"},
  };
  for (const auto& [type, code] : rows) {
    ForgetReports();
    InjectFault("UPCARevision", ReplyFault(16, 0, type));
    EXPECT_EQ(drv_->ReadVersion(), KD_DEV_RET_ERR) << type;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {code, "_UPCA_REVISION_PARAMETER_ERROR : The parameter code given by the wParameterCode was invalid."}};
    EXPECT_EQ(Reports(), expected) << type;
  }
  // The two error codes in this line differ on purpose: 00H is what the reply carried, F4 is what
  // the analysis put in its place.
  EXPECT_TRUE(TraceHas("(3)[1]  IDC  SP  Normal  CSorvekDrv::_Responseanalysis()  ##### IncorrectCRC ##### "
                       "[cm=41H, pm=31H, ErrorCode=00H] Result=[16] ErrorCode=[F4]"));

  // Library result 0 still means success when the reply is abnormal, yet the made-up code is
  // stored. It is kept as the numbers 0x0F and 5, not as characters, which is why "%X%X" prints it
  // as F5.
  Answer(ReplyFault(0, 0, IncorrectBCC));
  EXPECT_EQ(Led(), KD_DEV_RET_OK);
  EXPECT_EQ(drv_->m_chErrorCode[1], 0x0F);
  EXPECT_EQ(drv_->m_chErrorCode[0], 5);
  // A successful command does not show the abnormal flag, so the analysis is called directly to
  // read its output argument.
  REPLY reply{};
  int abnormal = 0;
  reply.resultType = IncorrectBCC;
  EXPECT_EQ(drv_->_Responseanalysis(RETURN_VALUE{0, 0}, reply, abnormal), KD_DEV_RET_OK);
  EXPECT_EQ(abnormal, 1);
}

// The sequence alternates between codes that share a character and codes that do not. "23" after
// "21" keeps the '2' and "33" after "32" keeps the '3', so neither leaves a record; "32" and the
// final "21" differ in both places and do.
TEST_F(ReplyAnalysisTest, NegativeReplyEventRecordOnlyWhenBothCharactersChange) {
  for (const char* ec : {"21", "23", "32", "33", "21"}) {
    Answer(NegativeFault(ec));
    Led();
  }
  std::vector<std::string> codes;
  // The spelling has to match the text the driver writes, because records are found by comparing
  // bytes.
  for (const auto& r : EventRecords("NGReceieved")) {
    EXPECT_EQ(RecordKind(r), 'F');
    EXPECT_EQ(RecordOperation(r), "29");
    codes.push_back(RecordCode(r));
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"3102100", "3103200", "3102100"}));
}

TEST_F(ReplyAnalysisTest, InternalFunctionResultReplacesTheLibraryResult) {
  // Library result 11 hands the decision to the inner value, so 8 has the same effects as a plain
  // result 8: down, disconnected and two send-failure codes. One fault is enough, because the
  // binding retries on the outer result only.
  Answer(ReplyFault(11, 8));
  EXPECT_EQ(Led(), KD_DEV_RET_DOWN);
  EXPECT_EQ(drv_->m_bConnected.load(), 0);
  EXPECT_EQ(ReportedCodes(), (std::vector<std::string>{"9313200", "9313200"}));
  EXPECT_TRUE(TraceHas("_INTERNAL_FUNCTION_ERROR : Result Change=[-> 8]"));
  EXPECT_TRUE(TraceHas("CallCmd=[LEDControl] [cm= 35H, pm= 31H] [Result: 08H, dwReturn: 02H]"));
}

TEST_F(ReplyAnalysisTest, CardStatusChangesAreReportedOnce) {
  // The status reply of the stand-in carries position and data status.
  InsertCard(DeliveredCard("mag_only"));
  // Gives the service a last error code to remember. ForgetReports then drops this call from the
  // record but not the remembered code, so the one report below must come from the status change.
  g_pTool->WriteErrorCode(L"9311200", L"an earlier error", L"05");
  ForgetReports();
  EXPECT_EQ(drv_->StatusRequest('0'), KD_DEV_RET_OK);
  EXPECT_EQ(drv_->m_chCardPosition.load(), '3');
  EXPECT_EQ(drv_->m_chCardDataStatus.load(), '1');
  // Stops the test here if nothing was reported, since the next check reads the first element.
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], std::make_pair(std::string("9311200"), std::string("CP:33H CD:31H")))
      << "the last error code stays, with the card status as description";
  EXPECT_TRUE(TraceHas("Card Position: 33H, Card Data Status: 31H"));
  EXPECT_FALSE(TraceHas("##### PositiveReply ##### [cm=31H")) << "status replies are not traced";

  // Nothing is forgotten between the two requests, so the count staying at 1 means the second
  // added nothing.
  EXPECT_EQ(drv_->StatusRequest('0'), KD_DEV_RET_OK);
  EXPECT_EQ(Reports().size(), 1u) << "no change, no report";
  Answer(NegativeFault("23"));
  Led();
  EXPECT_EQ(drv_->m_chCardPosition.load(), '3') << "only positive replies move the status";
  EXPECT_TRUE(TraceHas("##### NegativeReply ##### [cm=35H, pm=31H, ErrorCode=23H] Result=[9]  ErrorCode=[23]"));
}

}  // namespace
