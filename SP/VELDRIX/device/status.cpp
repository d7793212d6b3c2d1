// The status model: the status words handed to the framework, the derivation
// of media and chip power status from the card position, and the checks and
// thread start the commands share.
#include "CSorvekDrv.h"
#include "CTool.h"
#include "CVELDRIXDev.h"

namespace {

constexpr const char* kGetStatusLabel = "CVELDRIXDev::GetStatus()";

}  // namespace

void CVELDRIXDev::GetStatus(WFSIDCSTATUS* status) {
  const LastStatus now{m_Status.fwDevice, m_Status.fwMedia, m_Status.fwChipPower};
  LastStatus before;
  {
    // Compare and copy in one step, so each change is reported exactly once
    // even when the command thread and the information thread ask together.
    std::lock_guard<std::mutex> lock(m_lastStatusLock);
    before = m_LastStatus;
    m_LastStatus = now;
  }

  if (before.fwDevice != now.fwDevice) {
    g_pTool->WriteTrace(-1, "Normal", kGetStatusLabel, L"Changed Device Status =[%d -> %d]", before.fwDevice,
                        now.fwDevice);
  }
  if (before.fwMedia != now.fwMedia) {
    g_pTool->WriteTrace(-1, "Normal", kGetStatusLabel, L"Changed Media Status =[%d -> %d]", before.fwMedia,
                        now.fwMedia);
    NotifyMediaStatusChanged(now.fwDevice);
  }
  if (before.fwChipPower != now.fwChipPower) {
    g_pTool->WriteTrace(-1, "Normal", kGetStatusLabel, L"ChipPower Status =[%d -> %d]", before.fwChipPower,
                        now.fwChipPower);
  }

  if (status != nullptr) {
    status->fwDevice = now.fwDevice;
    status->fwMedia = now.fwMedia;
    status->fwRetainBin = m_Status.fwRetainBin;
    status->fwSecurity = m_Status.fwSecurity;
    status->usCards = 0;
    status->fwChipPower = now.fwChipPower;
  }
  g_nStatusMark.store(now.fwDevice == WFS_IDC_DEVOFFLINE ? 0 : 1, std::memory_order_relaxed);
}

void CVELDRIXDev::GetCapabilities(WFSIDCCAPS* caps) {
  if (caps == nullptr) return;
  caps->wClass = WFS_SERVICE_CLASS_IDC;
  caps->fwType = WFS_IDC_TYPEDIP;
  caps->fwReadTracks = WFS_IDC_TRACK1 | WFS_IDC_TRACK2 | WFS_IDC_TRACK3;
  caps->fwWriteTracks = 0;
  caps->fwChipProtocols = WFS_IDC_CHIPT0 | WFS_IDC_CHIPT1;
  caps->usCards = 0;
  caps->fwSecType = 1;
  caps->fwPowerOnOption = 1;
  caps->fwPowerOffOption = 1;
  caps->bFluxSensorProgrammable = 0;
  caps->bReadWriteAccessFollowingEject = 0;
  caps->fwWriteMode = 0;
  caps->fwChipPower = WFS_IDC_CHIPPOWERWARM | WFS_IDC_CHIPPOWEROFF;
  m_Caps = *caps;
}

void CVELDRIXDev::_UpdateMediaStatus(BOOL newRequest) {
  if (!m_pDrv->m_bConnected || m_Status.fwDevice == WFS_IDC_DEVOFFLINE) {
    m_Status.fwMedia = WFS_IDC_MEDIAUNKNOWN;
    return;
  }
  if (newRequest) {
    os::CriticalSectionLock lock(*g_csDevice);
    if (m_pDrv->StatusRequest('0') != KD_DEV_RET_OK) return;
  }

  const char position = m_pDrv->m_chCardPosition;
  switch (position) {
    case '0':
      m_Status.fwMedia = WFS_IDC_MEDIANOTPRESENT;
      break;
    case '1':
    case '5':
      m_Status.fwMedia = WFS_IDC_MEDIAENTERING;
      break;
    case '2':
    case '3':
    case '6':
    case '7':
      m_Status.fwMedia = WFS_IDC_MEDIAPRESENT;
      break;
    case '4':
      // The latch is closed with no card in it: a fault unless configured away.
      m_Status.fwMedia = WFS_IDC_MEDIANOTPRESENT;
      if (m_dwStatusOKIfCardNotPresent == 0) {
        m_Status.fwDevice = WFS_IDC_DEVHWERROR;
        _SaveHardwareError();
      }
      break;
    default:
      m_Status.fwMedia = WFS_IDC_MEDIAUNKNOWN;
      break;
  }
  // Bit 2 of the position character is the latch.
  m_bLatched = (position & 0x04) != 0 ? 1 : 0;
}

void CVELDRIXDev::_UpdateChipPowerStatus() {
  const WORD device = m_Status.fwDevice;
  const WORD media = m_Status.fwMedia;
  const WORD chip = m_Status.fwChipPower;

  if (device == WFS_IDC_DEVOFFLINE) {
    m_Status.fwChipPower = WFS_IDC_CHIPUNKNOWN;
  } else if (device == WFS_IDC_DEVHWERROR && chip == WFS_IDC_CHIPHWERROR) {
    // unchanged
  } else if ((chip == WFS_IDC_CHIPNODEVICE || chip == WFS_IDC_CHIPPOWEREDOFF) && media == WFS_IDC_MEDIAPRESENT) {
    // unchanged
  } else if (chip == WFS_IDC_CHIPONLINE || chip == WFS_IDC_CHIPBUSY) {
    if (media == WFS_IDC_MEDIAUNKNOWN) {
      m_Status.fwChipPower = WFS_IDC_CHIPUNKNOWN;
    } else if (media != WFS_IDC_MEDIAPRESENT) {
      m_Status.fwChipPower = WFS_IDC_CHIPNOCARD;
    }
  } else if (media == WFS_IDC_MEDIAPRESENT || media == WFS_IDC_MEDIAUNKNOWN) {
    m_Status.fwChipPower = WFS_IDC_CHIPUNKNOWN;
  } else {
    m_Status.fwChipPower = WFS_IDC_CHIPNOCARD;
  }
}

void CVELDRIXDev::_SaveHardwareError() {
  // The status thread reads and writes the saved texts too.
  os::CriticalSectionLock lock(*g_csDevice);
  m_Status.fwDevice = WFS_IDC_DEVHWERROR;
  m_bErrorPending = 1;
  m_strSavedErrorCode = g_pTool->GetLastErrorCode();
  m_strSavedErrorText = g_pTool->GetLastErrorText();
  m_strSavedOperation = g_pTool->GetLastOperationCode();
}

BOOL CVELDRIXDev::_IsStatusThreadRunning() const { return m_bThreadRunning; }

LONG CVELDRIXDev::_CheckInvalidStatus(int mode) {
  if ((mode != 1 && mode != 2) || _IsStatusThreadRunning()) return WFS_SUCCESS;
  g_pTool->WriteTrace(0, "Error", "CVELDRIXDev::_CheckInvalidStatus()", L"Thread is not running~!!");
  m_Status.fwDevice = WFS_IDC_DEVHWERROR;
  g_pTool->WriteErrorCode(L"9341300", L"Sensor Polling isn't Runing.", L"27");
  if (mode == 2) m_Status.fwChipPower = WFS_IDC_CHIPHWERROR;
  return WFS_ERR_HARDWARE_ERROR;
}

BOOL CVELDRIXDev::_StartThread(int start) {
  if (start != 1) return 1;
  constexpr const char* kLabel = "CVELDRIXDev::_StartThread()";
  g_pTool->WriteTrace(0, "Normal", kLabel, L"Try To Start Device Status Thread !!");

  // A thread that is still known here is told to stop and given up, so two
  // threads never poll at once.
  if (m_hDeviceStatusThread) {
    if (m_threadStop) *m_threadStop = true;
    m_hDeviceStatusThread->Detach();
    m_hDeviceStatusThread.reset();
  }

  // Set before the thread exists, so a connect or reset after a close starts
  // a thread that polls. The thread's own stop signal keeps a thread that a
  // close gave up from ever being revived by this flag.
  m_bThreadRun = 1;
  auto stop = std::make_shared<veldrix::Relaxed<bool>>(false);
  auto thread = std::make_unique<os::Thread>();
  if (thread->Start([this, stop] { return DeviceStatusThread(stop); })) {
    m_hDeviceStatusThread = std::move(thread);
    m_threadStop = std::move(stop);
    g_pTool->WriteTrace(0, "Normal", kLabel, L"Success to Device Status Thread Start !!");
    m_bThreadRunning = 1;
    return 1;
  }

  g_pTool->WriteErrorCode(L"9341100", L"Fail to create thread.", L"28");
  g_pTool->WriteTrace(0, "Error", kLabel, L"Fail To Thread Start, ErrorCode : %s", L"9341100");
  _LEDControl(m_dwUseLED, 0);
  m_bThreadRunning = 0;
  return 0;
}
