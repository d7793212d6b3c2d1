// Chip card operations: activation, the answer to reset, one chip exchange,
// and chip power (warm reset and power off).
#include <algorithm>
#include <cstring>
#include <new>

#include "CSorvekDrv.h"
#include "CTool.h"
#include "CVELDRIXDev.h"
#include "chip_trace.h"
#include "command_frame.h"
#include "os/format.h"

namespace {

constexpr const char* kSetupLabel = "CVELDRIXDev::SetupICCard()";
constexpr const char* kChipIoLabel = "CVELDRIXDev::ProcessChipIO()";
constexpr const char* kChipPowerLabel = "CVELDRIXDev::ChipPower()";

// Longest accepted chip command in bytes: 1000 passes, 1001 is refused. The limit also keeps
// ProcessChipIO's cast of the length to WORD lossless.
constexpr ULONG kMaxChipCommand = 1000;

}  // namespace

// Does nothing unless both settings are non-zero. The chip commands call it after leaving
// g_csDevice and with their result settled, so it can change the status words but not the code the
// command returns.
void CVELDRIXDev::_RefreshMediaAfterChipCommand() {
  if (m_dwLatchOption == 0 || m_dwStatusOKIfCardNotPresent == 0) return;
  g_pTool->WriteTrace(0, "Normal", "CVELDRIXDev::_UpdateMediaStatus()", L"## UPDATE MEDIA STATUS ##");
  _UpdateMediaStatus(1);
  // Through GetStatus, so the changes are traced and notified at once.
  WFSIDCSTATUS status{};
  GetStatus(&status);
}

// Callers hold g_csDevice, which guards the saved error texts.
LONG CVELDRIXDev::_ChipDriverFailure(const char* label, const char* kind, const std::wstring& hardwareErrorText) {
  // A chip command the driver failed for no reason of the card's: reported as
  // no media when so configured; otherwise a hardware error, saved for the
  // status thread.
  if (m_dwStatusOKIfCardNotPresent == 1) {
    g_pTool->WriteTrace(0, "Error", label, L"## WFS_ERR_IDC_NOMEDIA (HWERROR) ##");
    return WFS_ERR_IDC_NOMEDIA;
  }
  // Once the device is marked faulty, ProcessChipIO and ChipPower stop at their fwDevice test at
  // the latest, until the status is online again.
  m_Status.fwDevice = WFS_IDC_DEVHWERROR;
  m_Status.fwChipPower = WFS_IDC_CHIPHWERROR;
  _SaveHardwareError();
  g_pTool->WriteTraceText(0, kind, label, hardwareErrorText);
  return WFS_ERR_HARDWARE_ERROR;
}

// Activates the chip and sorts the driver's answer into three outcomes: chip online, unusable
// card, or driver failure. Only the first sets the online state that ProcessChipIO demands before
// it sends anything.
LONG CVELDRIXDev::SetupICCard() {
  const veldrix::CommandFrame frame(kSetupLabel, L"11");
  frame.Start();
  const LONG check = _CheckInvalidStatus(2);
  if (check != WFS_SUCCESS) return g_pTool->ReportSystemEvent(check);

  // Accept leaves the entry LED lit after a success, so it is put out here. _LEDControl enters
  // g_csDevice itself and is called before this method does.
  _LEDControl(m_dwUseLED, 0);
  g_pTool->WriteTrace(3, "Normal", kSetupLabel, L"ChipInitialize.LockCount --> %d", veldrix::DeviceLockCount());
  g_csDevice->Enter();

  LONG result;
  const LONG driver = m_pDrv->ChipInitialize();
  if (driver == KD_DEV_RET_OK) {
    g_pTool->WriteTrace(0, "Normal", kSetupLabel, L"KD_DEV_RET_OK");
    m_bErrorPending = 0;
    m_Status.fwChipPower = WFS_IDC_CHIPONLINE;
    result = WFS_SUCCESS;
  } else if (driver == KD_DEV_RET_JUNOK || driver == KD_DEV_RET_INVALID_MEDIA) {
    // Treated as a problem of the card, not of the reader: fwDevice keeps its value and no
    // hardware error is saved.
    g_pTool->WriteTrace(0, "Normal", kSetupLabel, L" KD_DEV_RET_JUNOK/KD_DEV_RET_INVALID_MEDIA");
    m_bErrorPending = 0;
    m_Status.fwChipPower = WFS_IDC_CHIPNODEVICE;
    result = WFS_ERR_IDC_INVALIDMEDIA;
  } else {
    result = _ChipDriverFailure(kSetupLabel, "Error", L" default: WFS_ERR_HARDWARE_ERROR");
  }

  g_csDevice->Leave();
  g_pTool->WriteTrace(3, "Normal", kSetupLabel, L"ChipInitialize.LockCount --> %d", veldrix::DeviceLockCount());
  frame.TraceEnd(result);
  frame.RecordEnd();
  _RefreshMediaAfterChipCommand();
  return g_pTool->ReportSystemEvent(result);
}

// Copies the reply data the driver holds at this moment and sends no command of its own. Ask for
// it before the next chip exchange, whose answer arrives in the same driver buffer. All three
// output pointers must be valid.
LONG CVELDRIXDev::GetATRData(BYTE** data, ULONG* length, WORD* status) {
  const veldrix::CommandFrame frame("CVELDRIXDev::GetATRData()", L"12");
  frame.Start();

  LONG result = WFS_SUCCESS;
  BYTE* buffer = nullptr;
  ULONG count = 0;
  {
    // The status thread's version read or a restore may clear the reply data.
    os::CriticalSectionLock lock(*g_csDevice);
    const WORD available = m_pDrv->m_wDataLength;
    // Lengths outside 1 to 1024 are not cut down: 0 and 1025 both end as WFS_IDC_DATAMISSING.
    if (available >= 1 && available <= 1024) {
      count = available;
      buffer = new BYTE[count];
      std::memcpy(buffer, m_pDrv->m_byData, count);
    }
  }

  if (buffer != nullptr) {
    *data = buffer;
    *length = count;
    *status = WFS_IDC_DATAOK;
  } else {
    g_pTool->WriteTrace(0, "Normal", frame.label(), L"GetATR {WFS_IDC_DATAMISSING}");
    *data = nullptr;
    *length = 0;
    *status = WFS_IDC_DATAMISSING;
    // Without an answer the chip no longer counts as online, so ProcessChipIO refuses commands
    // until that status changes.
    m_Status.fwChipPower = WFS_IDC_CHIPNODEVICE;
    result = WFS_ERR_IDC_INVALIDMEDIA;
  }
  return frame.Finish(result);
}

// Sends one command to the chip and hands back the answer in a newly allocated record. The first
// failing check decides the code: an empty command with no card inserted yields
// WFS_ERR_IDC_NOMEDIA, not WFS_ERR_INVALID_DATA. The reply pointer stays null unless a complete
// answer was built.
LONG CVELDRIXDev::ProcessChipIO(WORD protocol, ULONG length, const BYTE* data, WFSIDCCHIPIO** reply) {
  *reply = nullptr;
  const veldrix::CommandFrame frame(kChipIoLabel, L"13");
  frame.Start();

  // The checks past the first two return at once, without the end frame.
  const LONG check = _CheckInvalidStatus(2);
  if (check != WFS_SUCCESS) return g_pTool->ReportSystemEvent(check);
  if (m_Status.fwDevice != WFS_IDC_DEVONLINE) return g_pTool->ReportSystemEvent(WFS_ERR_HARDWARE_ERROR);
  if (m_Caps.fwChipProtocols == 0) {
    g_pTool->WriteTrace(0, "Error", kChipIoLabel, L" ## WFS_ERR_UNSUPP_COMMAND ##");
    return WFS_ERR_UNSUPP_COMMAND;
  }
  if (m_Status.fwMedia != WFS_IDC_MEDIAPRESENT) {
    g_pTool->WriteTrace(0, "Error", kChipIoLabel, L"## WFS_ERR_IDC_NOMEDIA ##");
    return WFS_ERR_IDC_NOMEDIA;
  }
  if (length == 0 || data == nullptr || length > kMaxChipCommand) {
    g_pTool->WriteTrace(0, "Error", kChipIoLabel, L"## WFS_ERR_INVALID_DATA ##");
    return WFS_ERR_INVALID_DATA;
  }
  // A bit test: with capabilities 0x0003, protocol 0x0002 shares a bit and passes, while 0x0004
  // gives 0 and is refused.
  if ((protocol & m_Caps.fwChipProtocols) == 0) {
    g_pTool->WriteTrace(0, "Error", kChipIoLabel, L"## WFS_ERR_IDC_PROTOCOLNOTSUPP ##");
    return WFS_ERR_IDC_PROTOCOLNOTSUPP;
  }
  if (m_Status.fwChipPower != WFS_IDC_CHIPONLINE) {
    g_pTool->WriteTrace(0, "Error", kChipIoLabel, L"## WFS_ERR_IDC_INVALIDMEDIA ##");
    return WFS_ERR_IDC_INVALIDMEDIA;
  }

  // Set before the lock is taken, so the information thread can see a busy chip while the exchange
  // waits or runs.
  m_Status.fwChipPower = WFS_IDC_CHIPBUSY;
  g_pTool->WriteTrace(0, "Normal", kChipIoLabel, L"SendChipIoData(ChipInLength={0x%XH}, ChipData={%s})", length,
                      veldrix::ChipCommandForTrace(data, length));
  g_pTool->WriteTrace(3, "Normal", kChipIoLabel, L"SendChipIoData.LockCount --> %d", veldrix::DeviceLockCount());
  g_csDevice->Enter();

  // The chip input lives in the driver; it is filled under the lock so no
  // other driver call can see it half written.
  m_pDrv->m_wChipInLength = static_cast<WORD>(length);
  // Clears the whole buffer, so a short command is not followed by leftover bytes of a longer
  // earlier one.
  std::memset(m_pDrv->m_byChipIn, 0, sizeof(m_pDrv->m_byChipIn));
  std::memcpy(m_pDrv->m_byChipIn, data, length);

  LONG result = WFS_SUCCESS;
  WFSIDCCHIPIO* record = nullptr;
  BYTE* buffer = nullptr;
  // The lock was entered by hand, so an exception from the allocations or the trace formatting
  // must be caught here, or Leave() would be skipped and the status thread would block on the
  // driver.
  try {
    const LONG driver = m_pDrv->SendChipIoData();
    // KD_DEV_RET_JUNOK counts as an answer here, whereas SetupICCard maps the same code to invalid
    // media.
    if (driver == KD_DEV_RET_OK || driver == KD_DEV_RET_JUNOK) {
      g_pTool->WriteTrace(0, "Normal", kChipIoLabel, L" chip io data sent");
      m_bErrorPending = 0;
      // Caps the reported length at the size of the driver's buffer, so the copy below cannot read
      // past it.
      const ULONG count = std::min<ULONG>(m_pDrv->m_wDataLength, sizeof(m_pDrv->m_byData));
      record = new WFSIDCCHIPIO{};
      buffer = new BYTE[count];
      std::memcpy(buffer, m_pDrv->m_byData, count);
      record->wChipProtocol = protocol;
      record->ulChipDataLength = count;
      record->lpbChipData = buffer;
      g_pTool->WriteTrace(1, "Normal", kChipIoLabel, L"(ChipProtocol={0x%XH}, ChipOutLength={0x%XH}, {%s}", protocol,
                          count, veldrix::ChipAnswerForTrace(buffer, count));
      *reply = record;
      m_Status.fwChipPower = WFS_IDC_CHIPONLINE;
    } else if (driver == KD_DEV_RET_INVALID_MEDIA) {
      g_pTool->WriteTrace(0, "Error", kChipIoLabel, L" Card isn't available");
      m_Status.fwChipPower = WFS_IDC_CHIPNODEVICE;
      m_bErrorPending = 0;
      result = WFS_ERR_IDC_INVALIDMEDIA;
    } else if (driver == KD_DEV_RET_INVALID_DATA) {
      g_pTool->WriteTrace(0, "Error", kChipIoLabel, L" sent data isn't available");
      // Only the command was rejected; the chip goes from busy back to online and can take the
      // next one.
      m_Status.fwChipPower = WFS_IDC_CHIPONLINE;
      m_bErrorPending = 0;
      result = WFS_ERR_IDC_INVALIDDATA;
    } else {
      result = _ChipDriverFailure(kChipIoLabel, "Normal", L" return WFS_ERR_HARDWARE_ERROR");
    }
  } catch (...) {
    // Either pointer may still be null, which delete accepts. The reply is reset as well, since it
    // must not point at the freed record.
    delete[] buffer;
    delete record;
    *reply = nullptr;
    g_pTool->WriteTrace(0, "ERROR", kChipIoLabel, L"Exception!!!");
    // Ends the busy state; otherwise the next exchange would fail the fwChipPower test above.
    m_Status.fwChipPower = WFS_IDC_CHIPONLINE;
    result = WFS_ERR_INTERNAL_ERROR;
  }

  g_csDevice->Leave();
  g_pTool->WriteTrace(3, "Normal", kChipIoLabel, L"SendChipIoData.LockCount --> %d", veldrix::DeviceLockCount());
  frame.TraceEnd(result);
  frame.RecordEnd();
  _RefreshMediaAfterChipCommand();
  return g_pTool->ReportSystemEvent(result);
}

// Passes a power action to the chip; after a successful power-off it also releases the card. When
// the driver fails, the result depends on the state found by a fresh status request, not on the
// driver's code alone.
LONG CVELDRIXDev::ChipPower(WORD* actionPointer) {
  const veldrix::CommandFrame frame(kChipPowerLabel, L"15");
  frame.Start();
  const LONG check = _CheckInvalidStatus(2);
  if (check != WFS_SUCCESS) return g_pTool->ReportSystemEvent(check);

  // A null pointer reads as action 0, which shares no bit with any capability and is refused as
  // unsupported.
  const WORD action = actionPointer != nullptr ? *actionPointer : 0;
  if ((action & m_Caps.fwChipPower) == 0) {
    g_pTool->WriteTrace(0, "Error", kChipPowerLabel, L"## WFS_ERR_IDC_CHIPPOWERNOTSUPP ##");
    return WFS_ERR_IDC_CHIPPOWERNOTSUPP;
  }
  if (m_Status.fwDevice != WFS_IDC_DEVONLINE) return g_pTool->ReportSystemEvent(WFS_ERR_HARDWARE_ERROR);

  _UpdateMediaStatus(1);
  // A present card is not enough: with m_dwLatchOption 0 it must also be latched.
  if (m_Status.fwMedia != WFS_IDC_MEDIAPRESENT || (m_dwLatchOption != 1 && !m_bLatched)) {
    g_pTool->WriteTrace(0, "Error", kChipPowerLabel, L"## WFS_ERR_IDC_NOMEDIA ##");
    // With no usable card there is nothing left to power off, so that action succeeds; other
    // actions need the card.
    return action == WFS_IDC_CHIPPOWEROFF ? WFS_SUCCESS : WFS_ERR_IDC_NOMEDIA;
  }

  g_pTool->WriteTrace(3, "Normal", kChipPowerLabel, L"ChipPower.LockCount1 --> %d", veldrix::DeviceLockCount());
  g_csDevice->Enter();
  LONG result = WFS_SUCCESS;
  const LONG driver = m_pDrv->ChipPower(action);
  if (driver == KD_DEV_RET_OK) {
    m_bErrorPending = 0;
    if (action == WFS_IDC_CHIPPOWEROFF) {
      m_Status.fwChipPower = WFS_IDC_CHIPPOWEREDOFF;
      // A failed release is only traced and the error code reset; the command still returns
      // WFS_SUCCESS.
      if (m_pDrv->UnlatchCard() != KD_DEV_RET_OK) {
        g_pTool->WriteErrorCode(L"0000000", L"System OK!!", L"15");
        g_pTool->WriteTrace(0, "Error", kChipPowerLabel, L"#### Fail UnLatch Card ####");
      }
    }
  } else {
    // Must come before the tests below, which judge the failure by the refreshed chip and latch
    // state.
    m_pDrv->StatusRequest('0');
    _UpdateMediaStatus(0);
    // Tested ahead of the latch: with the setting at 1 and the chip not online, even a released
    // card yields WFS_ERR_IDC_INVALIDMEDIA, while with 0 it yields success.
    if (m_dwChipPowerRet == 1 && m_Status.fwChipPower != WFS_IDC_CHIPONLINE) {
      g_pTool->WriteTrace(0, "Normal", kChipPowerLabel, L"#### Fail Chip Power OFF -> WFS_ERR_IDC_INVALIDMEDIA ####");
      result = WFS_ERR_IDC_INVALIDMEDIA;
    } else if (!m_bLatched) {
      result = WFS_SUCCESS;  // the card has been released
    } else {
      result = _ChipDriverFailure(kChipPowerLabel, "Error",
                                os::Format(L"#### Fail Chip Power OFF dwDevRet=(%d)####", driver));
    }
  }
  g_csDevice->Leave();
  g_pTool->WriteTrace(3, "Normal", kChipPowerLabel, L"ChipPower.LockCount1 --> %d", veldrix::DeviceLockCount());
  // The end frame is written before the refresh, so traces the refresh causes follow the command's
  // end.
  frame.TraceEnd(result);
  frame.RecordEnd();
  _RefreshMediaAfterChipCommand();
  return g_pTool->ReportSystemEvent(result);
}
