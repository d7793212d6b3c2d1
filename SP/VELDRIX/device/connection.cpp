// ConnectDevice, CloseDevice and ResetDevice: open the reader, start and stop
// the status thread, report versions, and bring the card latch to rest.
#include <algorithm>

#include "CSorvekDrv.h"
#include "CTool.h"
#include "CVELDRIXDev.h"
#include "command_frame.h"
#include "os/clock.h"
#include "os/text.h"

namespace {

constexpr const char* kConnectLabel = "CVELDRIXDev::ConnectDevice()";
constexpr const char* kCloseLabel = "CVELDRIXDev::CloseDevice()";
constexpr const char* kResetLabel = "CVELDRIXDev::ResetDevice()";

// How long a close waits, in all, for the status thread (its lock and its end).
// A product wait like the thread's own poll period, so both go through the
// platform clock's scale.
constexpr DWORD kCloseWaitMs = 10000;
// Least time given to the thread to end once the close has the lock.
constexpr DWORD kMinimumJoinMs = 1000;

}  // namespace

void CVELDRIXDev::_WriteLatchRecord(char kind, const wchar_t* text) { veldrix::WriteDeviceRecord(kind, L"05", text); }

std::string CVELDRIXDev::_VersionReply() const {
  const char* bytes = reinterpret_cast<const char*>(m_pDrv->m_byData);
  return std::string(bytes, os::BoundedLength(bytes, sizeof(m_pDrv->m_byData)));
}

std::wstring CVELDRIXDev::_ReadVersionText() const { return CTool::AnsiToWide(_VersionReply().c_str()); }

void CVELDRIXDev::_LatchRest() {
  // Made under the lock: the status thread may already poll, and two driver
  // calls at once would corrupt the driver's reply and command state.
  os::CriticalSectionLock lock(*g_csDevice);
  const BYTE mode = static_cast<BYTE>(m_dwLatchOption);
  if (m_pDrv->LatchMotionControl(1, mode) == KD_DEV_RET_OK) {
    m_pDrv->LatchMotionControl(0, mode);
    _WriteLatchRecord('O', L"LatchControl OK!");
  } else {
    _WriteLatchRecord('F', L"LatchControl NG!");
  }
}

LONG CVELDRIXDev::ConnectDevice() {
  const veldrix::CommandFrame frame(kConnectLabel, L"05");
  frame.TraceStart();
  g_pTool->WriteErrorCode(L"0000000", L"System OK!!", L"05");
  frame.RecordStart();

  _GetRegistrySetting();
  const bool async = m_dwAsyncInitialize != 0;

  g_csDevice->Enter();
  if (m_dwEPDownloadOption == 1) _CheckFirmware();

  os::Pause(200);
  if (m_pDrv->OpenDevice(m_tszComPortNum, static_cast<int>(DWORD(m_dwBaudrate)), 0) != KD_DEV_RET_OK) {
    g_pTool->WriteErrorCode(L"9311200", L"Fail to open device.", L"05");
    m_Status.fwDevice = WFS_IDC_DEVOFFLINE;
    m_Status.fwMedia = WFS_IDC_MEDIAUNKNOWN;
    m_Status.fwChipPower = WFS_IDC_CHIPUNKNOWN;
    g_pTool->WriteTrace(0, "Error", kConnectLabel, L"Fail to Connect Device!!");
    if (!async) {
      g_csDevice->Leave();
      g_pTool->WriteTrace(-1, "Normal", kConnectLabel, L" End Ret=(WFS_ERR_DEV_NOT_READY2) LockCount=[%d]",
                          veldrix::DeviceLockCount());
      return g_pTool->ReportSystemEvent(WFS_ERR_DEV_NOT_READY);
    }
  } else {
    m_Status.fwDevice = WFS_IDC_DEVONLINE;
    _UpdateMediaStatus(0);
    if (m_pDrv->Initialize(0, '2', 1) != KD_DEV_RET_OK) {
      _SaveHardwareError();
      if (!async) {
        m_pDrv->CloseDevice();
        g_csDevice->Leave();
        g_pTool->WriteTrace(-1, "Normal", kConnectLabel, L" End Ret=(Initialize) LockCount=[%d]",
                            veldrix::DeviceLockCount());
        return g_pTool->ReportSystemEvent(WFS_ERR_DEV_NOT_READY);
      }
    }
  }
  g_csDevice->Leave();

  if (!_StartThread(1)) {
    if (!async) {
      g_pTool->WriteTrace(-1, "Normal", kConnectLabel, L" End Ret=(WFS_ERR_DEV_NOT_READY3) LockCount=[%d]",
                          veldrix::DeviceLockCount());
      return g_pTool->ReportSystemEvent(WFS_ERR_DEV_NOT_READY);
    }
    m_Status.fwDevice = WFS_IDC_DEVHWERROR;
    m_Status.fwMedia = WFS_IDC_MEDIAUNKNOWN;
  }

  std::wstring dllInfo;
  {
    // A restore on the status thread rewrites the driver's library version.
    os::CriticalSectionLock lock(*g_csDevice);
    dllInfo = m_pDrv->m_strDllInfo;
  }
  g_pTool->WriteComDllVersion(dllInfo);
  g_pTool->WriteTrace(0, "Normal", kConnectLabel, L" ComDLL Version Data = { %s }", dllInfo);

  if (m_Status.fwDevice == WFS_IDC_DEVONLINE) {
    _UpdateMediaStatus(0);
    {
      os::CriticalSectionLock lock(*g_csDevice);
      if (m_pDrv->ReadVersion() == KD_DEV_RET_OK) m_bEPVersionRead = 1;
      const std::wstring version = _ReadVersionText();
      g_pTool->WriteEPVersion(version);
      g_pTool->WriteErrorCode(L"0000000", version, L"05");
      g_pTool->WriteTrace(0, "Normal", kConnectLabel, L" EP Version Data = { %s }", version);
      g_pTool->WriteErrorCode(L"0000000", L"System OK!!", L"05");
    }
    _LatchRest();
    // Switched off even when the LED is not in use.
    _LEDControl(1, 0);
  }

  frame.TraceEnd(WFS_SUCCESS);
  frame.RecordEnd();
  _UpdateChipPowerStatus();
  return g_pTool->ReportSystemEvent(WFS_SUCCESS);
}

void CVELDRIXDev::_StopStatusThread() {
  // The whole wait (the lock the thread may hold, then its end) is bounded:
  // a thread blocked inside the reader library holds g_csDevice for its whole
  // poll and cannot be killed safely, so it is given up after the wait.
  const std::uint64_t deadline = os::NowMs() + os::ScaledMs(kCloseWaitMs);
  auto remaining = [&]() -> DWORD {
    const std::uint64_t now = os::NowMs();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
  };

  m_bThreadRun = 0;
  if (m_threadStop) *m_threadStop = true;

  if (g_csDevice->TryEnterFor(remaining())) {
    m_pDrv->Initialize(0, '2', 1);
    g_csDevice->Leave();
  } else {
    g_pTool->WriteTrace(0, "Error", kCloseLabel, L"Device lock busy: Initialize skipped");
  }

  if (m_hDeviceStatusThread) {
    if (!m_hDeviceStatusThread->Join(std::max(remaining(), os::ScaledMs(kMinimumJoinMs)))) {
      m_hDeviceStatusThread->Detach();
      m_threadLeftBehind = true;
      g_pTool->WriteTrace(0, "Error", kCloseLabel, L"Status thread did not end in %d ms: left behind", kCloseWaitMs);
    }
    m_hDeviceStatusThread.reset();
    m_threadStop.reset();
    m_bThreadRunning = 0;
    g_pTool->WriteTrace(0, "Normal", kCloseLabel, L" m_hDeviceStatusThread is Terminated");
    os::Pause(200);
  }
}

LONG CVELDRIXDev::CloseDevice() {
  const veldrix::CommandFrame frame(kCloseLabel, L"26");
  frame.Start();

  _StopStatusThread();

  // A thread left behind still holds the lock inside the driver: do not wait
  // for it again.
  if (g_csDevice->TryEnterFor(m_threadLeftBehind ? 0 : os::ScaledMs(kCloseWaitMs))) {
    m_pDrv->CloseDevice();
    g_csDevice->Leave();
  } else {
    g_pTool->WriteTrace(0, "Error", kCloseLabel, L"Device lock busy: CloseDevice skipped");
  }

  frame.TraceEnd(WFS_SUCCESS);
  frame.RecordEnd();
  return WFS_SUCCESS;
}

LONG CVELDRIXDev::ResetDevice() {
  const veldrix::CommandFrame frame(kResetLabel, L"06");
  frame.Start();
  const LONG check = _CheckInvalidStatus(0);
  if (check != WFS_SUCCESS) return g_pTool->ReportSystemEvent(check);

  _UpdateMediaStatus(1);
  g_csDevice->Enter();  // held to the end of the command

  LONG result = WFS_SUCCESS;
  if (m_pDrv->Initialize(0, '2', 1) != KD_DEV_RET_OK) {
    m_Status.fwDevice = WFS_IDC_DEVHWERROR;
    _SaveHardwareError();
    g_pTool->WriteTrace(0, "Error", kResetLabel, L"#### Fail Initialize ####");
    result = WFS_ERR_HARDWARE_ERROR;
  } else {
    m_Status.fwDevice = WFS_IDC_DEVONLINE;
    const WORD media = m_Status.fwMedia;
    const WORD chip = m_Status.fwChipPower;
    if (media == WFS_IDC_MEDIAPRESENT || media == WFS_IDC_MEDIAUNKNOWN) {
      g_pTool->WriteTrace(0, "Normal", kResetLabel, L"chipPower=[%d -> UNKNOWN]", chip);
      m_Status.fwChipPower = WFS_IDC_CHIPUNKNOWN;
    } else {
      g_pTool->WriteTrace(0, "Normal", kResetLabel, L"chipPower=[%d -> NOCARD]", chip);
      m_Status.fwChipPower = WFS_IDC_CHIPNOCARD;
    }
    m_bErrorPending = 0;

    if (!m_bThreadRunning && !_StartThread(1)) {
      m_Status.fwMedia = WFS_IDC_MEDIAUNKNOWN;
      m_Status.fwDevice = WFS_IDC_DEVHWERROR;
      m_bErrorPending = 1;
      result = WFS_ERR_HARDWARE_ERROR;
    } else {
      g_pTool->WriteErrorCode(L"0000000", L"System OK!!", L"06");
      _LatchRest();
    }
  }

  g_pTool->WriteTrace(-1, "Normal", kResetLabel, L" End Ret=(%d) [%d:%d:%d] LockCount=[%d]", result,
                      WORD(m_Status.fwDevice), WORD(m_Status.fwMedia), WORD(m_Status.fwChipPower),
                      veldrix::DeviceLockCount());
  frame.RecordEnd();
  g_csDevice->Leave();
  return g_pTool->ReportSystemEvent(result);
}
