// The reader driver's connection lifecycle: open, initialise, restore, close.
#include <cstring>
#include <cwchar>

#include "CSorvekDrv.h"
#include "os/clock.h"
#include "reader_trace.h"

namespace {

// Every failed attempt is followed by the pause, the last one included, so three failures add 600
// ms to the time spent in the library.
constexpr int kOpenAttempts = 3;
constexpr DWORD kReconnectPauseMs = 200;
constexpr WORD kLevelAlways = 0xFFFF;

// ConnectDevice results that mean the port or the reader is not there.
bool IsConnectFailure(DWORD result) {
  switch (result) {
    case 0x10: case 0x20: case 0x50: case 0x60: case 0x70: case 0x80: case 0x90: case 0xB0: case 0xC0:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Opens the port and remembers it with the baud rate, because RestoreConnection reopens with the
// stored values. Returns KD_DEV_RET_OK as soon as one attempt connects, otherwise KD_DEV_RET_FAIL
// after the third. Failing to read the parameters does not fail the open.
int CSorvekDrv::OpenDevice(const std::wstring& port, int baudrate, BOOL silent) {
  constexpr const char* kLabel = "CSorvekDrv::OpenDevice()";
  ReaderTrace(0, "Normal", kLabel, L" Start Port=[%s] Baudrate[%d]", port, baudrate);
  m_strPort = port;
  m_nBaudrate = baudrate;
  m_strCommand = L"OpenDevice";
  m_bConnected.store(1, std::memory_order_relaxed);

  int result = KD_DEV_RET_FAIL;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    // m_wDeviceId is filled here and names the reader in the calls that follow. The wrapper does
    // not repeat ConnectDevice, so this loop alone sets the number of attempts.
    const RETURN_VALUE ret = m_DLLWrapper.ConnectDevice(m_strPort.c_str(), &m_nBaudrate, &m_wDeviceId);
    if (ret.dwApiRetValue == DR300_SUCCESS) {
      std::memset(&m_Reply, 0, sizeof(m_Reply));
      m_CrdParam = {};
      if (m_DLLWrapper.InquireCrdParameter(m_wDeviceId, &m_CrdParam).dwApiRetValue == DR300_SUCCESS) {
        ReaderTrace(0, "Normal", kLabel, L"InquireCrdParameter Success");
        SetCommandRetry(5);
      } else {
        ReaderTrace(0, "Error", kLabel, L"InquireCrdParameter Fail");
      }
      m_bConnected.store(1, std::memory_order_relaxed);
      result = KD_DEV_RET_OK;
      ReaderTrace(0, "Normal", kLabel, L"## Open Device Success DeviceId=[%d] Baudrate=[%d] ##", m_wDeviceId, baudrate);
      break;
    }
    if (IsConnectFailure(ret.dwApiRetValue)) {
      m_bConnected.store(0, std::memory_order_relaxed);
      // silent drops only this trace line; the attempts, the pauses and the result stay the same.
      if (!silent) {
        ReaderTrace(0, "Error", kLabel, L"## Open Device Fail2(Cause=%x, %x) - %d ##", ret.dwApiRetValue,
                    ret.dwInternalFuncRetValue, attempt);
      }
    } else {
      ReaderTrace(0, "Error", kLabel, L"## default Error ##");
    }
    result = KD_DEV_RET_FAIL;
    m_DLLWrapper.DisconnectDevice(m_wDeviceId);
    os::Pause(kReconnectPauseMs);
  }

  if (m_bConnected.load(std::memory_order_relaxed) == 1) {
    m_CrdParam = {};
    const RETURN_VALUE ret = m_DLLWrapper.InquireCrdParameter(m_wDeviceId, &m_CrdParam);
    if (ret.dwApiRetValue != DR300_SUCCESS) {
      ReaderTrace(0, "Error", kLabel, L"InquireCrdParameter Fail ErrorCode=[%d]", ret.dwApiRetValue);
    } else {
      const CRD_PARAMETER& p = m_CrdParam;
      ReaderTrace(0, "Normal", kLabel, L"m_CrdParam.uiReplyForCommandSendingTimeout   ==> %d", p.uiReplyForCommandSendingTimeout);
      ReaderTrace(0, "Normal", kLabel, L"m_CrdParam.uiReplyForCommandExecutionTimeout ==> %d", p.uiReplyForCommandExecutionTimeout);
      ReaderTrace(0, "Normal", kLabel, L"m_CrdParam.uiMaxCommandRetry    ==> %d", p.uiMaxCommandRetry);
      ReaderTrace(0, "Normal", kLabel, L"m_CrdParam.fCommandMessageCheck ==> %d", p.fCommandMessageCheck);
      ReaderTrace(0, "Normal", kLabel, L"m_CrdParam.fReplyMessageCheck   ==> %d", p.fReplyMessageCheck);
      ReaderTrace(0, "Normal", kLabel, L"m_CrdParam.uiMaxReplyRequire    ==> %d", p.uiMaxReplyRequire);
      ReaderTrace(0, "Normal", kLabel, L"m_CrdParam.uiCharacterTimeout   ==> %d", p.uiCharacterTimeout);
      ReaderTrace(0, "Normal", kLabel, L"m_CrdParam.uiDelayTimeForReaction ==> %d", p.uiDelayTimeForReaction);
      ReaderTrace(0, "Normal", kLabel, L"m_CrdParam.fCrdModeCheck ==> %d", p.fCrdModeCheck);
    }
  }

  // Runs after a failed open too, so m_strDllInfo is refreshed whatever the result.
  m_DLLWrapper.GetDllInformation(0, &m_DllInfo);
  // The version text is bounded by its field, terminated or not.
  m_strDllInfo.assign(m_DllInfo.szVersion, wcsnlen(m_DllInfo.szVersion, kDllVersionChars));
  ReaderTrace(0, "Normal", kLabel, L" End [%d]", result);
  return result;
}

// Needs an open connection and otherwise returns KD_DEV_RET_FAIL without calling the library.
// Unless analyse is 1, the library's answer is ignored and KD_DEV_RET_OK comes back, so such a
// caller learns nothing about the reader. A failed SetCommandRetry is only traced.
int CSorvekDrv::Initialize(BOOL useLED, BYTE mode, BOOL analyse) {
  constexpr const char* kLabel = "CSorvekDrv::Initialize()";
  m_bUseLED = useLED;
  ReaderTrace(0, "Normal", kLabel, L" Start");
  if (!m_bConnected.load(std::memory_order_relaxed)) {
    ReaderTrace(0, "Error", kLabel, L"m_bConnected Fail");
    return KD_DEV_RET_FAIL;
  }
  m_strCommand = L"Initialize";
  std::memset(&m_Reply, 0, sizeof(m_Reply));
  // Without LED use both fields carry the character '0' (0x30), not the number 0.
  const DWORD color = useLED ? m_dwLEDColor : '0';
  const DWORD interval = useLED ? m_dwLightSec : '0';
  if (SetCommandRetry(5) != KD_DEV_RET_OK) ReaderTrace(0, "Error", kLabel, L"SetCommandRetry Fail");

  ClearReplyAndData();
  const SET_PARAM param{mode, color, 0, interval};
  const RETURN_VALUE ret = m_DLLWrapper.CRWInitialize(m_wDeviceId, param, &m_Reply);
  int result = KD_DEV_RET_OK;
  if (analyse == 1) {
    int abnormal = 0;
    result = _Responseanalysis(ret, m_Reply, abnormal);
  }
  ReaderTrace(0, "Normal", kLabel, L" End [%d]", result);
  return result;
}

// Drops the connection, opens it again with the stored port and baud rate, then initialises
// without LED. The return value speaks only of the reopening: 1 can go with a failed Initialize,
// whose result is in initResult. On 0 initResult is left untouched, so the caller must not rely on
// it then.
int CSorvekDrv::RestoreConnection(int& initResult) {
  ReaderTrace(0, "Normal", "CSorvekDrv::RestoreConnection()", L"## Close Connection m_wDeviceId=[%d]", m_wDeviceId);
  m_DLLWrapper.DisconnectDevice(m_wDeviceId);
  os::Pause(kReconnectPauseMs);
  // OpenDevice takes the port by reference and assigns m_strPort from it, so it gets a copy rather
  // than the member itself.
  const std::wstring port = m_strPort;
  if (OpenDevice(port, m_nBaudrate, 1) != KD_DEV_RET_OK) return 0;
  initResult = Initialize(0, '2', 1);
  return 1;
}

int CSorvekDrv::CloseDevice() {
  constexpr const char* kLabel = "CSorvekDrv::CloseDevice()";
  ReaderTrace(kLevelAlways, "Normal", kLabel, L" Start ");
  m_strCommand = L"CloseDevice";
  std::memset(&m_Reply, 0, sizeof(m_Reply));
  int result = KD_DEV_RET_OK;
  // Only result 16 makes the close fail; other disconnect results still return KD_DEV_RET_OK.
  if (m_DLLWrapper.DisconnectDevice(m_wDeviceId).dwApiRetValue == 16) {
    ReaderErrorCode(L"9312300",
                    L"_FAILED_TO_REMOVE_ERROR : It failed to cancel the registration in the table for managing devices.",
                    L"29");
    result = KD_DEV_RET_FAIL;
  }
  ReaderTrace(kLevelAlways, "Normal", kLabel, L" End ");
  return result;
}
