// The device status thread: polls the reader every 200 ms, keeps the status
// words current, tolerates two failed polls, and restores a lost connection.
//
// Each poll runs with g_csDevice held. After every driver call the thread
// tests its own stop signal: once CloseDevice has given the thread up, the
// device may already be destroyed, so the thread leaves without touching it.
#include "CSorvekDrv.h"
#include "CTool.h"
#include "CVELDRIXDev.h"
#include "command_frame.h"
#include "os/clock.h"

namespace {

constexpr const char* kLabel = "CVELDRIXDev::DeviceStatusThread()";

}  // namespace

DWORD CVELDRIXDev::DeviceStatusThread(const std::shared_ptr<veldrix::Relaxed<bool>>& stopSignal) {
  // Keep our own reference: the device may drop its copy when it gives us up.
  const std::shared_ptr<veldrix::Relaxed<bool>> keep = stopSignal;
  const veldrix::Relaxed<bool>& stop = *keep;
  auto shouldRun = [&] { return !stop && m_bThreadRun; };

  g_pTool->WriteTrace(3, "Normal", kLabel, L"Start LockCount=[%d]", veldrix::DeviceLockCount());
  LONG previous = KD_DEV_RET_OK;

  while (shouldRun()) {
    os::Pause(200);
    if (stop) break;
    g_csDevice->Enter();

    LONG result = KD_DEV_RET_DOWN;
    if (m_pDrv->m_bConnected == 1) {
      result = m_pDrv->StatusRequest('0');
      if (stop) {
        g_csDevice->Leave();
        break;
      }
      if (result != KD_DEV_RET_OK && g_nStatusFailCount < 2) {
        // Two failed polls in a row are tolerated without any change.
        g_nStatusFailCount = g_nStatusFailCount + 1;
        m_pDrv->m_bConnected = 1;
        g_csDevice->Leave();
        continue;
      }
    }

    if (result == KD_DEV_RET_OK) {
      _HandlePollSuccess(previous, stop);
    } else {
      _HandlePollFailure(result, previous, stop);
    }
    g_csDevice->Leave();
    if (stop) break;
    _UpdateChipPowerStatus();
    previous = result;
  }

  g_pTool->WriteTrace(3, "Normal", kLabel, L"End LockCount=[%d]", veldrix::DeviceLockCount());
  return 0;
}

void CVELDRIXDev::_HandlePollSuccess(LONG previous, const veldrix::Relaxed<bool>& stop) {
  g_nStatusFailCount = 0;
  _UpdateMediaStatus(0);
  if (previous != KD_DEV_RET_OK) {
    g_pTool->WriteTrace(0, "Normal", kLabel, L"[%d -> KD_DEV_RET_OK]", previous);
  }

  if (m_bErrorPending) {
    if (m_Status.fwDevice == WFS_IDC_DEVOFFLINE) {
      // The reader is back, but an error recorded before the loss still
      // stands: report it again.
      g_pTool->WriteTrace(3, "Normal", kLabel, L"ErrorCode Recovery [%s]", m_strSavedErrorCode);
      g_pTool->WriteErrorCode(m_strSavedErrorCode, m_strSavedErrorText, m_strSavedOperation);
    }
    m_Status.fwDevice = WFS_IDC_DEVHWERROR;
  } else {
    m_Status.fwDevice = WFS_IDC_DEVONLINE;
  }

  if (m_Status.fwDevice == WFS_IDC_DEVONLINE && !m_bEPVersionRead) _ReadVersionFromThread(stop);
}

void CVELDRIXDev::_ReadVersionFromThread(const veldrix::Relaxed<bool>& stop) {
  const LONG result = m_pDrv->ReadVersion();
  if (stop || result != KD_DEV_RET_OK) return;
  const std::wstring version = _ReadVersionText();
  g_pTool->WriteEPVersion(version);
  g_pTool->WriteErrorCode(L"0000000", version, L"29");
  g_pTool->WriteTrace(0, "Normal", kLabel, L" EP Version Data = { %s }", version);
  m_bEPVersionRead = 1;
}

void CVELDRIXDev::_HandlePollFailure(LONG result, LONG previous, const veldrix::Relaxed<bool>& stop) {
  if (result != KD_DEV_RET_DOWN && result != KD_DEV_RET_FAIL) {
    m_Status.fwDevice = WFS_IDC_DEVHWERROR;
    m_Status.fwMedia = WFS_IDC_MEDIAUNKNOWN;
    m_Status.fwChipPower = WFS_IDC_CHIPUNKNOWN;
    return;
  }

  if (result != previous) {
    g_pTool->WriteTrace(0, "Error", kLabel, L"[%d -> KD_DEV_RET_DOWN/KD_DEV_RET_FAIL]", previous);
  }
  m_Status.fwDevice = WFS_IDC_DEVOFFLINE;
  m_Status.fwMedia = WFS_IDC_MEDIAUNKNOWN;
  m_Status.fwChipPower = WFS_IDC_CHIPUNKNOWN;

  int initResult = KD_DEV_RET_OK;
  const int reopened = m_pDrv->RestoreConnection(initResult);
  if (stop || !reopened) return;

  if (initResult != KD_DEV_RET_OK) {
    _SaveHardwareError();
    return;
  }
  m_bLEDOn = 0;
  const LONG latch = m_pDrv->LatchMotionControl(1, static_cast<BYTE>(m_dwLatchOption));
  if (stop) return;
  _WriteLatchRecord(latch == KD_DEV_RET_OK ? 'O' : 'F',
                    latch == KD_DEV_RET_OK ? L"LatchControl OK!" : L"LatchControl NG!");
}
