// Card entry and magnetic track reading: Accept waits for a card, ReadTrack
// waits for it to leave and fetches the captured tracks, GetTrackData hands
// one track to the framework. The entry LED is lit while the customer acts.
#include <algorithm>
#include <cstring>

#include "CSorvekDrv.h"
#include "CTool.h"
#include "CVELDRIXDev.h"
#include "command_frame.h"
#include "os/clock.h"
#include "os/ui.h"

namespace {

constexpr const char* kAcceptLabel = "CVELDRIXDev::Accept()";
constexpr const char* kReadTrackLabel = "CVELDRIXDev::ReadTrack()";
constexpr const char* kLedLabel = "CVELDRIXDev::_LEDControl()";

constexpr WORD kTrackBits = WFS_IDC_TRACK1 | WFS_IDC_TRACK2 | WFS_IDC_TRACK3;

bool DeviceUnusable(WORD device) { return device == WFS_IDC_DEVOFFLINE || device == WFS_IDC_DEVHWERROR; }

}  // namespace

LONG CVELDRIXDev::_LEDControl(DWORD flag, int on) {
  if (flag == 0 || m_Status.fwDevice == WFS_IDC_DEVOFFLINE || !m_pDrv->m_bConnected) return 0;
  const wchar_t* state = on == 1 ? L"ON" : L"OFF";
  g_pTool->WriteTrace(0, "Normal", kLedLabel, L" Start LED Control LED=[%s,%02XH,%02XH]", state,
                      DWORD(m_pDrv->m_dwLEDColor), DWORD(m_pDrv->m_dwLightSec));

  g_pTool->WriteTrace(3, "Normal", kLedLabel, L"EnterCriticalSection1 LockCount --> %d", veldrix::DeviceLockCount());
  g_csDevice->Enter();
  g_pTool->WriteTrace(3, "Normal", kLedLabel, L"EnterCriticalSection2 LockCount --> %d", veldrix::DeviceLockCount());
  const LONG result = m_pDrv->LEDControl(1, on);
  if (result == KD_DEV_RET_OK) m_bLEDOn = on == 1 ? 1 : 0;
  g_pTool->WriteTrace(3, "Normal", kLedLabel, L"LeaveCriticalSection1 LockCount --> %d", veldrix::DeviceLockCount());
  g_csDevice->Leave();
  g_pTool->WriteTrace(3, "Normal", kLedLabel, L"LeaveCriticalSection2 LockCount --> %d", veldrix::DeviceLockCount());
  g_pTool->WriteTrace(0, "Normal", kLedLabel, L" End LED Control LED=[%s] Result=[%d]", state, result);
  return result;
}

void CVELDRIXDev::_ClearTrackData() {
  m_TrackData.wTrack1Length = 0;
  m_TrackData.wTrack2Length = 0;
  m_TrackData.wTrack3Length = 0;
  std::memset(m_TrackData.bTrack1, 0, sizeof(m_TrackData.bTrack1));
  std::memset(m_TrackData.bTrack2, 0, sizeof(m_TrackData.bTrack2));
  std::memset(m_TrackData.bTrack3, 0, sizeof(m_TrackData.bTrack3));
}

CVELDRIXDev::TrackView CVELDRIXDev::_Track(int index) const {
  switch (index) {
    case 0:
      return {m_TrackData.wTrack1Length, m_TrackData.bTrack1, WORD(sizeof(m_TrackData.bTrack1))};
    case 1:
      return {m_TrackData.wTrack2Length, m_TrackData.bTrack2, WORD(sizeof(m_TrackData.bTrack2))};
    default:
      return {m_TrackData.wTrack3Length, m_TrackData.bTrack3, WORD(sizeof(m_TrackData.bTrack3))};
  }
}

LONG CVELDRIXDev::_CheckTrackData(WORD mask) {
  const std::wstring finding = veldrix::FindTrackDataFault(mask, m_TrackData.wTrack1Length,
                                                           m_TrackData.wTrack2Length, m_TrackData.wTrack3Length);
  if (finding.empty()) return WFS_SUCCESS;
  constexpr const char* kLabel = "CVELDRIXDev::_CheckTrackData()";
  g_pTool->WriteTrace(0, "Normal", kLabel, L"%s", finding);
  g_pTool->WriteTrace(0, "Normal", kLabel, L" End -> WFS_ERR_IDC_INVALIDMEDIA ");
  return WFS_ERR_IDC_INVALIDMEDIA;
}

void CVELDRIXDev::_InitializeForAccept() {
  // Up to four initialise commands; a reader that refuses all of them gets
  // its connection restored.
  os::CriticalSectionLock lock(*g_csDevice);
  constexpr const char* kLabel = "CSorvekDrv::Accept()";
  for (int attempt = 0; attempt < 4; ++attempt) {
    g_pTool->WriteTrace(0, "Normal", kLabel, L"Initialize2 start");
    if (m_pDrv->Initialize(0, '2', 0) == KD_DEV_RET_OK) return;
    g_pTool->WriteTrace(0, "Normal", kLabel, L"Initialize2 end");
    os::Pause(200);
    g_pTool->WriteTrace(0, "Normal", kAcceptLabel, L" RestoreConnection Retry [%d] ", attempt);
  }
  int initResult = KD_DEV_RET_OK;
  m_pDrv->RestoreConnection(initResult);
  g_pTool->WriteTrace(0, "Normal", kAcceptLabel, L" RestoreConnection Retry End [%d] ", 3);
}

LONG CVELDRIXDev::Accept(WORD trackMask) {
  const veldrix::CommandFrame frame(kAcceptLabel, L"07");
  frame.Start();
  const LONG check = _CheckInvalidStatus(1);
  if (check != WFS_SUCCESS) return g_pTool->ReportSystemEvent(check);

  _ClearTrackData();
  if (trackMask & kTrackBits) {
    m_bWaitICCard = 0;
    g_pTool->WriteTrace(0, "Normal", kAcceptLabel, L" Wait for MAGNETIC CARD ");
    _InitializeForAccept();
    _UpdateMediaStatus(1);
  } else if (trackMask == WFS_IDC_CHIP) {
    m_bWaitICCard = 1;
    g_pTool->WriteTrace(0, "Normal", kAcceptLabel, L" Wait for IC CARD ");
  }

  _LEDControl(m_dwUseLED, 1);

  LONG result = WFS_SUCCESS;
  for (;;) {
    _UpdateMediaStatus(0);
    if (DeviceUnusable(m_Status.fwDevice)) {
      g_pTool->WriteTrace(0, "Error", kAcceptLabel, L" WFS_IDC_DEVOFFLINE/WFS_IDC_DEVHWERROR ");
      m_bLEDOn = 0;
      return g_pTool->ReportSystemEvent(WFS_ERR_HARDWARE_ERROR);
    }

    const WORD media = m_Status.fwMedia;
    if (!m_bWaitICCard) {
      if (media == WFS_IDC_MEDIAPRESENT) {
        g_pTool->WriteTrace(0, "Normal", kAcceptLabel, L" CARD ==> >> PRESENT << ");
        break;
      }
      if (m_pDrv->m_chCardDataStatus != '0') {
        // Dipped and withdrawn before the status thread saw it.
        g_pTool->WriteTrace(0, "Normal", kAcceptLabel, L" CARD ==> >> PRESENT(FAST) << ");
        if (media == WFS_IDC_MEDIANOTPRESENT) NotifyCardInserted();
        break;
      }
    } else {
      if (media == WFS_IDC_MEDIAPRESENT) {
        LONG chip;
        {
          os::CriticalSectionLock lock(*g_csDevice);
          chip = m_pDrv->ChipInitialize();
        }
        if (chip == KD_DEV_RET_OK || (chip == KD_DEV_RET_INVALID_MEDIA && m_dwLatchOption == 1)) break;
        g_pTool->WriteErrorCode(L"0000000", L"System OK!!", L"07");
      }
      if (m_pDrv->m_chCardPosition == '7') {
        g_pTool->WriteTrace(0, "Normal", kAcceptLabel, L" CARD ==> >> LATCHED << ");
        break;
      }
    }

    if (IsCommandTimedOut() == 1) {
      g_pTool->WriteTrace(0, "Normal", kAcceptLabel, L" WFS_ERR_TIMEOUT ");
      result = WFS_ERR_TIMEOUT;
    } else if (IsCommandCancelled() == 1) {
      g_pTool->WriteTrace(0, "Normal", kAcceptLabel, L" WFS_ERR_CANCELED ");
      result = WFS_ERR_CANCELED;
    }
    if (result != WFS_SUCCESS) {
      g_pTool->WriteTrace(0, "Normal", kAcceptLabel, L"Call _LEDControl... ");
      _LEDControl(m_dwUseLED, 0);
      break;
    }
    os::Pause(50);
  }

  if (result == WFS_SUCCESS) m_bErrorPending = 0;  // the LED stays on for ReadTrack
  return frame.Finish(result);
}

LONG CVELDRIXDev::ReadTrack(WORD trackMask) {
  const veldrix::CommandFrame frame(kReadTrackLabel, L"08");
  frame.Start();
  const LONG check = _CheckInvalidStatus(1);
  if (check != WFS_SUCCESS) {
    _LEDControl(m_dwUseLED, 0);
    return g_pTool->ReportSystemEvent(check);
  }

  if (trackMask & kTrackBits) {
    m_bWaitICCard = 0;
    g_pTool->WriteTrace(1, "Normal", kReadTrackLabel, L">> TYPE_MAGNETIC_CARD <<");
  } else if (trackMask == WFS_IDC_CHIP) {
    m_bWaitICCard = 1;
    g_pTool->WriteTrace(1, "Normal", kReadTrackLabel, L">> TYPE_IC_CARD <<");
    _LEDControl(m_dwUseLED, 0);
    return WFS_ERR_IDC_INVALIDMEDIA;
  }

  if (!m_bLEDOn) {
    g_pTool->WriteTrace(0, "Normal", kReadTrackLabel, L"LED Control...");
    _LEDControl(m_dwUseLED, 1);
  }

  _UpdateMediaStatus(1);
  if (m_bLatched) {
    os::CriticalSectionLock lock(*g_csDevice);
    m_pDrv->Initialize(m_dwUseLED, '2', 1);
  }

  m_Status.fwChipPower = WFS_IDC_CHIPUNKNOWN;
  g_pTool->WriteTrace(0, "Normal", kReadTrackLabel, L"Try to read MS Track Data...");
  _ClearTrackData();

  // Wait until the card has been pulled out: the reader captures the stripe
  // on the way out. Each pass, the first included, runs: update, device
  // check, card-out test, then time-out and cancel. The card-out test uses
  // the media status this pass's own update found (the status thread may set
  // it at any moment, but only this update has been followed by the device
  // check), so a card reported out together with a device fault is never
  // read. A card that is out is read even when the command's time is up or
  // it was cancelled meanwhile: Accept and this wait share one deadline, and
  // the tracks of a card the customer has already taken would otherwise be
  // dropped by the next initialise.
  LONG result = WFS_SUCCESS;
  for (;;) {
    _UpdateMediaStatus(0);
    const bool cardOut = m_Status.fwMedia == WFS_IDC_MEDIANOTPRESENT;
    if (DeviceUnusable(m_Status.fwDevice)) {
      g_pTool->WriteTrace(0, "Error", kReadTrackLabel, L" WFS_IDC_DEVOFFLINE/HWERROR ");
      m_bLEDOn = 0;
      return g_pTool->ReportSystemEvent(WFS_ERR_HARDWARE_ERROR);
    }
    if (cardOut) break;
    if (IsCommandTimedOut() == 1) {
      g_pTool->WriteTrace(0, "Normal", kReadTrackLabel, L" WFS_ERR_TIMEOUT ");
      result = WFS_ERR_TIMEOUT;
      break;
    }
    if (IsCommandCancelled() == 1) {
      g_pTool->WriteTrace(0, "Normal", kReadTrackLabel, L" WFS_ERR_CANCELED ");
      result = WFS_ERR_CANCELED;
      break;
    }
    os::Pause(50);
  }

  if (result == WFS_SUCCESS) {
    if (m_pDrv->m_chCardDataStatus == '0') {
      g_pTool->WriteTrace(0, "Normal", kReadTrackLabel, L"StatusCode1 = 0x30");
      result = WFS_ERR_IDC_INVALIDMEDIA;
    } else {
      {
        os::CriticalSectionLock lock(*g_csDevice);
        if (m_pDrv->ReadTrackDataOnIdle(&m_TrackData) != KD_DEV_RET_OK) {
          result = WFS_ERR_IDC_INVALIDMEDIA;
        } else {
          os::PlaySoundAsync(L"\\ATM\\DING.WAV");
          m_pDrv->Initialize(m_dwUseLED, '2', 1);
        }
      }
      if (result == WFS_SUCCESS) {
        result = _CheckTrackData(trackMask);
        m_bErrorPending = 0;
      }
    }
  }

  _LEDControl(m_dwUseLED, 0);
  g_pTool->WriteTrace(-1, "Normal", kReadTrackLabel, L" End Ret=(%d) LockCount=(%d)", result,
                      veldrix::DeviceLockCount());
  frame.RecordEnd();
  return g_pTool->ReportSystemEvent(result);
}

LONG CVELDRIXDev::GetTrackData(WORD track, BYTE** data, ULONG* length, WORD* status) {
  const veldrix::CommandFrame frame("CVELDRIXDev::GetTrackData()", L"09");
  frame.Start();
  if (data != nullptr) *data = nullptr;
  if (length != nullptr) *length = 0;

  int index = -1;
  if (track == WFS_IDC_TRACK1) index = 0;
  if (track == WFS_IDC_TRACK2) index = 1;
  if (track == WFS_IDC_TRACK3) index = 2;

  WORD trackStatus = WFS_IDC_DATAINVALID;
  if (index >= 0) {
    const TrackView view = _Track(index);
    if (view.length == 0) {
      trackStatus = WFS_IDC_DATAMISSING;
    } else {
      trackStatus = view.length <= veldrix::kTrackCheckCapacity[index] ? WFS_IDC_DATAOK : WFS_IDC_DATATOOLONG;
      g_pTool->WriteTrace(0, "Normal", frame.label(), L"## Update to Track %d ##", index + 1);
      // An over-long track hands out what its data area holds, never more.
      const WORD count = std::min(view.length, view.areaSize);
      BYTE* buffer = new BYTE[count];
      std::memcpy(buffer, view.bytes, count);
      if (data != nullptr && length != nullptr) {
        *data = buffer;
        *length = count;
      } else {
        delete[] buffer;
      }
    }
  }
  if (status != nullptr) *status = trackStatus;
  return frame.Finish(WFS_SUCCESS);
}
