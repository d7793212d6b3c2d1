// Latch motion and firmware download.
#include <cstring>

#include "CSorvekDrv.h"
#include "reader_trace.h"

// Sets or reads the latch mode. SetCommandRetry runs first, and if it fails no latch command is
// sent.
int CSorvekDrv::LatchMotionControl(BOOL bSet, BYTE byMode) {
  constexpr const char* kLabel = "CSorvekDrv::LatchMotionControl()";
  ReaderTrace(0, "Normal", kLabel, L"Start. bSet(%d)byMode(%d)", bSet, byMode);
  // No connection check: a disconnected library answers 1 and the analysis
  // gives KD_DEV_RET_DOWN.
  if (SetCommandRetry(5) != KD_DEV_RET_OK) {
    ReaderTrace(0, "Error", kLabel, L"SetCommandRetry Fail");
    return KD_DEV_RET_FAIL;
  }
  m_strCommand = bSet ? L"SetLatchMotion" : L"ReadLatchMotion";
  std::memset(&m_Reply, 0, sizeof(m_Reply));

  RETURN_VALUE ret{};
  if (bSet) {
    // The sense is inverted on the way out: byMode 0 sends the character '1', any other value
    // sends '0'.
    const BYTE mode = byMode == 0 ? '1' : '0';
    ret = m_DLLWrapper.UPCASetLatchMotion(m_wDeviceId, 'D', 1, &mode, &m_Reply);
  } else {
    BYTE buffer[10] = {};
    ret = m_DLLWrapper.UPCAReadLatchMotion(m_wDeviceId, 'D', 0, buffer, &m_Reply);
    // The mode byte sits in the reply body, so it is traced only for a positive reply. The caller
    // gets just the result code, not the mode.
    if (m_Reply.resultType == PositiveReply) {
      ReaderTrace(2, "Normal", kLabel, L"Latch Mode [%x]", m_Reply.message.Data.bDataBody[0]);
    }
  }
  int abnormal = 0;
  const int result = _Responseanalysis(ret, m_Reply, abnormal);
  ReaderTrace(0, "Normal", kLabel, L"End [%d]", result);
  return result;
}

// Hands the firmware path to the library, which the wrapper calls once, without repeats. A refusal
// by BeginCommand returns before that call.
int CSorvekDrv::EPDownload(const std::wstring& path) {
  constexpr const char* kLabel = "CSorvekDrv::EPDownload()";
  if (int rc = BeginCommand(kLabel, 0, L"m_bConnected Fail", 5, L"EPDownload"); rc != KD_DEV_RET_OK) return rc;
  ReaderTrace(0, "Normal", kLabel, L" invoke CRWDownload");
  const RETURN_VALUE ret = m_DLLWrapper.CRWDownload(m_wDeviceId, path.c_str(), &m_Reply);
  int abnormal = 0;
  const int result = _Responseanalysis(ret, m_Reply, abnormal);
  if (result == KD_DEV_RET_OK) ReaderTrace(0, "Normal", kLabel, L" EPDownload is Success~!! ");
  ReaderTrace(0, "Normal", kLabel, L"End [%d]", result);
  return result;
}
