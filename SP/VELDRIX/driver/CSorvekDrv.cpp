// Construction, the common command path, SetCommandRetry and the
// function-specific error reports of the reader driver.
#include "CSorvekDrv.h"

#include <cstring>

#include "os/format.h"
#include "reader_trace.h"

namespace {

constexpr DWORD kExecutionTimeoutMs = 10000;

// Texts of the function-specific error reports for results 16 and 32.
struct SpecificErrorTexts {
  const wchar_t* parameterError;
  const wchar_t* dataExistError;
};

// SpecificErrors, cast to int, is the index: Status 0, OpenShutter 1, Revision 2, WarmReset 3.
// Keep the rows in enum order and add one with each new enumerator, or a command reports another's
// texts or reads past the table.
constexpr SpecificErrorTexts kSpecificErrors[] = {
    {L"_UPCA_STATUS_PARAMETER_ERROR : The parameter code given by the wParameterCode was invalid.",
     L"_UPCA_STATUS_DATA_EXIST_ERROR : Although this API needs no data, some data was given."},
    {L"_UPCA_OPEN_SHUTTER_PARAMETER_ERROR : The parameter code given by the wParameterCode was invalid.",
     L"_UPCA_OPEN_SHUTTER_DATA_EXIST_ERROR : Although this API needs no data, some data was given."},
    {L"_UPCA_REVISION_PARAMETER_ERROR : The parameter code given by the wParameterCode was invalid.",
     L"_UPCA_REVISION_DATA_EXIST_ERROR : Although this API needs no data, some data was given."},
    {L"_UPCA_ICC_WARM_RESET_PARAMETER_ERROR : The parameter code given by the wParameterCode was invalid.",
     L"_UPCA_ICC_WARM_RESET_DATA_EXIST_ERROR : Although this API needs no data, some data was given."},
};

}  // namespace

CSorvekDrv::CSorvekDrv(DWORD /*unused*/) {
  ReaderTrace(0, "Normal", "CSorvekDrv::CSorvekDrv()", L"## Start ##");
  ReaderTrace(0, "Normal", "CSorvekDrv::CSorvekDrv()", L"## End ##");
}

CSorvekDrv::~CSorvekDrv() = default;

// UnlatchCard and ReadVersion pass m_wDataLength and m_byData as the command's own input, so the
// zero length set here is what makes them send no data.
void CSorvekDrv::ClearReplyAndData() {
  std::memset(&m_Reply, 0, sizeof(m_Reply));
  std::memset(m_byData, 0, sizeof(m_byData));
  m_wDataLength = 0;
}

int CSorvekDrv::BeginCommand(const char* function, WORD startLevel, const wchar_t* notConnectedText, int retry,
                             const wchar_t* command) {
  ReaderTrace(startLevel, "Normal", function, L"Start");
  // Tested before SetCommandRetry, so a command on a closed connection ends without a library
  // call.
  if (!m_bConnected.load(std::memory_order_relaxed)) {
    ReaderTrace(0, "Error", function, notConnectedText);
    return KD_DEV_RET_FAIL;
  }
  if (SetCommandRetry(retry) != KD_DEV_RET_OK) {
    ReaderTrace(0, "Error", function, L"SetCommandRetry Fail");
    return KD_DEV_RET_FAIL;
  }
  // Set after both checks have passed; a command refused above leaves the previous name in place.
  m_strCommand = command;
  return KD_DEV_RET_OK;
}

int CSorvekDrv::SetCommandRetry(int nRetryCnt) {
  constexpr const char* kLabel = "CSorvekDrv::SetCommandRetry()";
  m_CrdParam.uiReplyForCommandExecutionTimeout = kExecutionTimeoutMs;
  m_CrdParam.uiMaxCommandRetry = static_cast<DWORD>(nRetryCnt);
  if (m_DLLWrapper.SetCrdParameter(m_wDeviceId, m_CrdParam).dwApiRetValue != DR300_SUCCESS) {
    ReaderTrace(0, "Error", kLabel, L"SetCrdParameter Fail");
    return KD_DEV_RET_FAIL;
  }
  // The read-back overwrites m_CrdParam with the values the library holds, so the comparison below
  // tests the library's retry count and not the one just written.
  if (m_DLLWrapper.InquireCrdParameter(m_wDeviceId, &m_CrdParam).dwApiRetValue != DR300_SUCCESS) {
    ReaderTrace(0, "Error", kLabel, L"InquireCrdParameter Fail");
    return KD_DEV_RET_FAIL;
  }
  if (m_CrdParam.uiMaxCommandRetry != static_cast<DWORD>(nRetryCnt)) {
    ReaderTrace(0, "Error", kLabel, L"nRetryCnt=[%d] m_CrdParam.uiMaxCommandRetry ==> [%d]", nRetryCnt,
                m_CrdParam.uiMaxCommandRetry);
    return KD_DEV_RET_FAIL;
  }
  return KD_DEV_RET_OK;
}

// An abnormal reply prints the two error bytes as hex numbers, others as characters: bytes 10 and
// 3 with abnormal 1 give "311A300", while characters '3' and '1' with abnormal 0 give "3103100".
std::wstring CSorvekDrv::CommandErrorCode(int abnormal) const {
  if (abnormal == 1) {
    return os::Format(L"311%X%X00", static_cast<int>(ErrorFirst()), static_cast<int>(ErrorSecond()));
  }
  return os::Format(L"310%c%c00", ErrorFirst(), ErrorSecond());
}

// Builds the code from the stored error characters, so it has to run after _Responseanalysis has
// handled the same reply. The callers in card_commands.cpp come here when that analysis returned
// KD_DEV_RET_ERR.
void CSorvekDrv::ReportSpecificError(SpecificErrors row, const RETURN_VALUE& ret, int abnormal, const char* function) {
  const SpecificErrorTexts& texts = kSpecificErrors[static_cast<int>(row)];
  const std::wstring code = CommandErrorCode(abnormal);
  if (ret.dwApiRetValue == DR300_UPCA_PARAMETER_ERROR) {
    ReaderErrorCode(code, texts.parameterError, L"29");
  } else if (ret.dwApiRetValue == DR300_UPCA_DATA_EXIST_ERROR) {
    ReaderErrorCode(code, texts.dataExistError, L"29");
  } else if (row == SpecificErrors::WarmReset) {
    ReaderErrorCode(code, L"_UPCA_ICC_WARM_RESET_PARAMETER_ERROR.", L"29");
    ReaderTrace(0, "Error", function, L"Default ErrorCode=[%s]", code);
  }
}
