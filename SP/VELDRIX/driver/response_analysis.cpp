// _Responseanalysis: turns one library result and reader reply into a
// KD_DEV_RET_* result, keeps the card status characters and the last reply's
// error code, and reports reader errors.
#include <cstring>

#include "CSorvekDrv.h"
#include "os/format.h"
#include "reader_trace.h"
#include "reply_tables.h"

namespace {

constexpr const char* kLabel = "CSorvekDrv::_Responseanalysis()";
constexpr WORD kLevelAlways = 0xFFFF;
// Positive replies to this command are left out of the trace in _Responseanalysis.
constexpr DWORD kCmStatus = 0x31;
constexpr DWORD kCmShutter = 0x33;
constexpr DWORD kCmChip = 0x49;
constexpr DWORD kCmLatch = 0x40;
constexpr DWORD kPmZero = 0x30;

// The error code m_chErrorCode held when the current analysis started
// (first, second character); only the negative-reply event record's
// duplicate check reads it. Touched only here, under the device's lock.
char g_chPreviousErrorCode[2] = {'0', '0'};

// The first two characters of "%02x" of a status word.
void RenderPair(DWORD status, char out[2]) {
  // 0x5 gives "05"; 0x123 gives "123", of which only '1' and '2' are kept.
  const std::string text = os::FormatA("%02x", status);
  out[0] = text.size() > 0 ? text[0] : '0';
  out[1] = text.size() > 1 ? text[1] : '0';
}

// An error code of "20" gives 3102000.
std::wstring CommandCode(const char ec[3]) { return os::Format(L"310%c%c00", ec[0], ec[1]); }

}  // namespace

// Sorts the reply by type, then lets AnalyseCommon judge the library's own result, unless
// AnalyseNegative has already settled the matter. ret and reply are copies, so the caller's
// m_Reply keeps its values. Exceptions thrown by the analysis do not leave this method.
int CSorvekDrv::_Responseanalysis(RETURN_VALUE ret, REPLY reply, int& abnormal) {
  int result = KD_DEV_RET_OK;
  try {
    abnormal = 0;
    // Both characters are noted before a positive reply overwrites them, so that AnalyseCommon can
    // detect a change.
    const char position = m_chCardPosition.load(std::memory_order_relaxed);
    const char dataStatus = m_chCardDataStatus.load(std::memory_order_relaxed);
    // Must come before the reset to '0', '0'; otherwise the duplicate check would always compare
    // with "00".
    g_chPreviousErrorCode[0] = ErrorFirst();
    g_chPreviousErrorCode[1] = ErrorSecond();
    SetErrorCode('0', '0');
    char ec[3] = "00";

    if (reply.resultType == PositiveReply) {
      if (reply.message.uiCommandCode != kCmStatus) {
        ReaderTrace(0, "Normal", kLabel,
                    L"##### PositiveReply ##### [cm=%02xH, pm=%02xH, StatusCode=%02xH] Result=[%d]",
                    reply.message.uiCommandCode, reply.message.uiParameterCode, reply.message.uiStatusCode,
                    ret.dwApiRetValue);
      }
      char pair[2];
      RenderPair(reply.message.uiStatusCode, pair);
      // A status of 0x12 sets position '1' and data status '2'.
      m_chCardPosition.store(pair[0], std::memory_order_relaxed);
      m_chCardDataStatus.store(pair[1], std::memory_order_relaxed);
    } else if (reply.resultType == NegativeReply) {
      bool done = false;
      const int early = AnalyseNegative(ret, reply, ec, result, done);
      // Leaving here skips AnalyseCommon, so its error records are not written and m_bConnected
      // stays as it is.
      if (done) return early;
    } else {
      AnalyseAbnormal(ret, reply, abnormal);
    }
    return AnalyseCommon(ret, reply, ec, position, dataStatus, result);
  } catch (...) {
    // Tracing can throw as well, hence the inner try.
    try {
      ReaderTrace(kLevelAlways, "Error", kLabel, L"Exception!!!");
    } catch (...) {
    }
    return result;
  }
}

// Stores and maps the reader's error code, then decides whether that alone gives the answer. With
// done true the return value is final; with done false it is ignored and AnalyseCommon goes on.
// The order of the tests matters: with a failed library call, code "20" ends at the
// KD_DEV_RET_JUNOK test, before the command-specific ones.
int CSorvekDrv::AnalyseNegative(const RETURN_VALUE& ret, const REPLY& reply, char ec[3], int& result, bool& done) {
  const DWORD cm = reply.message.uiCommandCode;
  const DWORD pm = reply.message.uiParameterCode;
  char pair[2];
  RenderPair(reply.message.uiStatusCode, pair);
  SetErrorCode(pair[0], pair[1]);
  ec[0] = pair[0];
  ec[1] = pair[1];
  ReaderTrace(0, "Normal", kLabel,
              L"##### NegativeReply ##### [cm=%02xH, pm=%02xH, ErrorCode=%02xH] Result=[%d]  ErrorCode=[%s]", cm, pm,
              reply.message.uiStatusCode, ret.dwApiRetValue, ec);

  // One event record per new error code: both characters must differ.
  if (pair[0] != g_chPreviousErrorCode[0] && pair[1] != g_chPreviousErrorCode[1]) {
    ReaderNvramLog(0, 'F', L"53", L"29", CommandCode(ec), L"NGReceieved", 31);
  }

  const int mapped = reply_tables::MapReaderErrorCode(ec);
  // result is the caller's variable: if a later step throws, _Responseanalysis returns this mapped
  // value.
  result = mapped;
  done = true;
  // A library success outweighs the negative reply. The error code stays stored all the same.
  if (ret.dwApiRetValue == DR300_SUCCESS) return KD_DEV_RET_OK;
  if (mapped == KD_DEV_RET_JUNOK || mapped == KD_DEV_RET_INVALID_MEDIA) {
    ReaderTrace(0, "Normal", kLabel, L"Return KD_DEV_RET_JUNOK or WFS_ERR_IDC_INVALIDMEDIA");
    return mapped;
  }
  // For this command and parameter an internal function error counts as success, whatever the
  // inner value, unless the code was already returned above.
  if (ret.dwApiRetValue == DR300_INTERNAL_FUNCTION_ERROR && cm == kCmShutter && pm == kPmZero) return KD_DEV_RET_OK;
  const std::string code(ec, 2);
  if (cm == kCmChip && code == "04") return KD_DEV_RET_INVALID_DATA;
  if ((cm == kCmChip || cm == kCmLatch) && (code == "10" || code == "02")) return KD_DEV_RET_ERR;
  ReaderTrace(0, "Normal", kLabel, L"NegativeReply ErrorCode : %s", ec);
  done = false;
  return result;
}

void CSorvekDrv::AnalyseAbnormal(const RETURN_VALUE& ret, const REPLY& reply, int& abnormal) {
  const reply_tables::AbnormalType type = reply_tables::ClassifyAbnormal(reply.resultType);
  // 0x0F cannot come from RenderPair, which yields printable characters, so it sets abnormal
  // replies apart. Reply type 5 is stored as 0x0F and 4, and traced as F4.
  SetErrorCode(0x0F, type.code);
  abnormal = 1;
  ReaderTrace(3, "Normal", kLabel, L"##### %s ##### [cm=%02xH, pm=%02xH, ErrorCode=%02xH] Result=[%d] ErrorCode=[%X%X]",
              type.name, reply.message.uiCommandCode, reply.message.uiParameterCode, reply.message.uiStatusCode,
              ret.dwApiRetValue, static_cast<int>(ErrorFirst()), static_cast<int>(ErrorSecond()));
}

// Judges the library result. Every path sets result anew, so the value left by AnalyseNegative
// does not survive a normal return. ec is "00" unless the reply was negative.
int CSorvekDrv::AnalyseCommon(const RETURN_VALUE& ret, const REPLY& reply, const char ec[3], char position,
                              char dataStatus, int& result) {
  const char newPosition = m_chCardPosition.load(std::memory_order_relaxed);
  const char newDataStatus = m_chCardDataStatus.load(std::memory_order_relaxed);
  if (newPosition != position || newDataStatus != dataStatus) {
    const int p = static_cast<unsigned char>(newPosition);
    const int d = static_cast<unsigned char>(newDataStatus);
    ReaderTrace(0, "Normal", kLabel, L"Card Position: %02xH, Card Data Status: %02xH", p, d);
    // The characters are logged as their hex codes: position '1' appears as CP:31H.
    ReaderErrorCode(ReaderLastErrorCode(), os::Format(L"CP:%02xH CD:%02xH", p, d), L"29");
  }

  // Returns before the table lookup, so this error does not clear m_bConnected.
  if (ret.dwApiRetValue == DR300_INTERNAL_EXCEPTION_ERROR) {
    ReaderErrorCode(L"93A5600",
                    L"_INTERNAL_EXCEPTION_ERROR : Exception is occurred while sorvek Dll executes function", L"29");
    result = KD_DEV_RET_ERR;
    return result;
  }

  DWORD r = ret.dwApiRetValue;
  if (r == DR300_INTERNAL_FUNCTION_ERROR) {
    ReaderTrace(0, "Normal", kLabel, L"_INTERNAL_FUNCTION_ERROR : Result Change=[-> %d]", ret.dwInternalFuncRetValue);
    // From here on the inner code counts: an inner 8 gives KD_DEV_RET_DOWN and clears
    // m_bConnected, just as a direct 8 would. An inner success likewise counts as success.
    r = ret.dwInternalFuncRetValue;
  }
  if (r == DR300_SUCCESS) {
    result = KD_DEV_RET_OK;
    return result;
  }

  const reply_tables::LibraryResultRow* row = reply_tables::FindLibraryResult(r);
  if (row == nullptr) {
    ReaderTrace(0, "Error", kLabel, L"[%s] Specification Error(%d), KD_DEV_RET_ERR", m_strCommand, r);
    result = KD_DEV_RET_ERR;
  } else {
    ReaderTrace(0, "Error", kLabel, std::wstring(row->name) + L": Command=[%s]", m_strCommand);
    // Without a fixed code the number is built from the reader's error code, or from "00" when the
    // reply was not negative.
    const std::wstring code = row->fixedCode != nullptr ? std::wstring(row->fixedCode) : CommandCode(ec);
    if (row->sendLineFirst) ReaderErrorCode(code, os::Format(L"SEND [%s]", m_strCommand), L"29");
    ReaderErrorCode(code, row->description, L"29");
    // The driver results are zero or above, which leaves -1 free to mean that the reader's code
    // decides: "30" gives KD_DEV_RET_DOWN.
    result = row->driverResult >= 0 ? row->driverResult : reply_tables::MapReaderErrorCode(ec);
    // Initialize refuses to run while this is 0; a successful OpenDevice sets it to 1 again.
    if (row->disconnects) m_bConnected.store(0, std::memory_order_relaxed);
  }
  ReaderTrace(0, "Normal", kLabel, L"CallCmd=[%s] [cm= %02xH, pm= %02xH] [Result: %02xH, dwReturn: %02xH]",
              m_strCommand, reply.message.uiCommandCode, reply.message.uiParameterCode, r, result);
  return result;
}
