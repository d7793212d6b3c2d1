// The execute commands other than the keyboard read: beep, clear, lights,
// resolution, write, reset.
#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "CQLSimulator4TTUDev.h"
#include "TtuSimulatorProtocol.h"
#include "device_errors.h"
#include "device_globals.h"
#include "relaxed.h"
#include "simulator_messages.h"

namespace {

constexpr const char* kClearArea = "CTTU_SP::ClearArea()";
constexpr const char* kSetLed = "CTTU_SP::SetLed()";
constexpr const char* kSetResolution = "CTTU_SP::SetResolution()";
constexpr const char* kWrite = "CTTU_SP::Write()";
constexpr const char* kSendFailed = "SendMessageTimeout() Failed";

// Beep values the terminal knows: off, the five kinds, and the five kinds
// continuous.
constexpr WORD kBeepValues[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x82, 0x84, 0x88, 0x90, 0xA0};

// Positions are compared as signed 64-bit numbers, so a size of 0 makes
// every position invalid instead of wrapping around.
bool Outside(std::int64_t position, DWORD size) { return position < 0 || position > std::int64_t{size} - 1; }

}  // namespace

// Reports the first problem found, with the connection checked before the point. Positions count
// from 0: with 128 columns, x 127 passes and 128 is refused. The 64-bit parameters let callers
// pass WORD or SHORT, and a negative SHORT stays negative and is refused.
LONG CQLSimulator4TTUDev::CheckConnectionAndPoint(const char* function, std::int64_t x, std::int64_t y) const {
  const char* problem = nullptr;
  LONG result = WFS_ERR_INVALID_DATA;
  if (Get(m_bConnected) == 0) {
    problem = "Connection Lost";
    result = WFS_ERR_CONNECTION_LOST;
  } else if (Outside(x, m_dwMaxColumn)) {
    problem = "Invalid Point X";
  } else if (Outside(y, m_dwMaxRow)) {
    problem = "Invalid Point Y";
  }
  if (problem == nullptr) return WFS_SUCCESS;
  TraceError(function, problem);
  return result;
}

LONG CQLSimulator4TTUDev::DisplaySendFailed(const char* function, const char* failureText) {
  TraceError(function, failureText);
  ReportErrorCode(kErrSendFailed);
  // The status is set before the check for a lost simulator, because that check can hand the
  // status to the re-open thread; writing it afterwards could overwrite an online state.
  Put(m_TtuStatus.fwDevice, WFS_STAT_DEVHWERROR);
  CheckSimulatorLost();
  return WFS_ERR_SOFTWARE_ERROR;
}

// Common end of the display commands. Success also puts the device back online and removes the
// error code left by an earlier failed send.
LONG CQLSimulator4TTUDev::FinishDisplaySend(bool sent, DWORD endLevel, const char* function,
                                            const char* failureText) {
  if (!sent) return DisplaySendFailed(function, failureText);
  Put(m_TtuStatus.fwDevice, WFS_STAT_DEVONLINE);
  ClearErrorCode();
  TraceNormal(endLevel, function, "End");
  return WFS_SUCCESS;
}

// Compares with whole listed values, not single bits: 0x82 passes, while 0x03 matches none. A null
// pointer gives the same error as an unknown value.
LONG CQLSimulator4TTUDev::Beep(WORD* beep) {
  if (beep == nullptr) return WFS_ERR_INTERNAL_ERROR;
  for (WORD value : kBeepValues) {
    if (*beep == value) return WFS_SUCCESS;
  }
  return WFS_ERR_INTERNAL_ERROR;
}

LONG CQLSimulator4TTUDev::ClearArea(WORD x, WORD y, WORD width, WORD height) {
  TraceNormal(1, kClearArea, "Start");
  if (const LONG refused = CheckConnectionAndPoint(kClearArea, x, y); refused != WFS_SUCCESS) return refused;
  if (width == 0 || height == 0) {
    TraceError(kClearArea, width == 0 ? "Invalid Width" : "Invalid Height");
    return WFS_ERR_INVALID_DATA;
  }
  // The whole terminal gets a clear-all record; the message is the same.
  if (x == 0 && y == 0 && width == m_dwMaxColumn && height == m_dwMaxRow) {
    m_pWriter->PutClearAll(SharedView(), width, height);
  } else {
    m_pWriter->PutClearArea(SharedView(), x, y, width, height);
  }
  return FinishDisplaySend(SendTimed(g_hSimulatorWnd, WM_SIM_CLEAR_AREA), 1, kClearArea, kSendFailed);
}

LONG CQLSimulator4TTUDev::SetLed(WORD led, WORD command) {
  TraceNormal(1, kSetLed, "Start");
  if (led < 1 || led > WFS_TTU_LEDS_MAX) {
    TraceError(kSetLed, "Invalid LED Number");
    return WFS_ERR_TTU_INVALIDLED;
  }
  // Every command other than off shows the LED steadily on.
  const bool off = command == WFS_TTU_LEDOFF;
  // LED numbers start at 1 and the array at 0, so LED 1 is entry 0. The new state is stored before
  // the send and stays stored if the send fails.
  Put(m_TtuStatus.wLEDs[led - 1], off ? WFS_TTU_LEDOFF : WFS_TTU_LEDCONTINUOUS);
  return FinishDisplaySend(SendTimed(g_hSimulatorWnd, WM_SIM_SET_LED, led, off ? 0 : 1), 1, kSetLed,
                           "SendMessageTimeout(Set Led-Comm) Failed");
}

// Accepts only the size the device already has, so a successful call changes no dimension. It
// refreshes the status words, stores the window grid setting and sends that grid to the simulator.
LONG CQLSimulator4TTUDev::SetResolution(WORD columns, WORD rows) {
  TraceNormal(1, kSetResolution, "Start");
  if (Get(m_bConnected) == 0) {
    TraceError(kSetResolution, "Connection Lost");
    return WFS_ERR_CONNECTION_LOST;
  }
  if (columns != m_dwMaxColumn || rows != m_dwMaxRow) {
    char text[96];
    std::snprintf(text, sizeof(text), "(wSizeX=%d, wSizeY=%d) - This Resolution is not Supported", columns, rows);
    TraceError(kSetResolution, text);
    return WFS_ERR_TTU_RESNOTSUPP;
  }
  Put(m_TtuStatus.wDisplaySizeX, m_dwMaxColumn);
  Put(m_TtuStatus.wDisplaySizeY, m_dwMaxRow);
  // Reverses the mapping in ReadSettings: 40 columns are stored as 1, 32 columns as 0.
  m_pTool->RegWriteDword(0, "DisplayResolution", kSettingsKey, m_dwWindowColumns == 40 ? 1 : 0);
  // What is sent is the window grid, 40 by 20 or 32 by 16, not the columns and rows of the
  // request.
  return FinishDisplaySend(SendTimed(g_hSimulatorWnd, WM_SIM_RESOLUTION, m_dwWindowColumns, m_dwWindowRows), 1,
                           kSetResolution, kSendFailed);
}

LONG CQLSimulator4TTUDev::Write(WORD /*mode*/, SHORT x, SHORT y, WORD attributes, const wchar_t* text) {
  TraceNormal(2, kWrite, "Start");
  if (const LONG refused = CheckConnectionAndPoint(kWrite, x, y); refused != WFS_SUCCESS) return refused;
  // A null text counts as length 0; the record is still written and the message still sent.
  const DWORD count = text != nullptr ? static_cast<DWORD>(std::wcslen(text)) : 0;
  // Only the low byte of the attributes reaches the record: 0x0102 becomes 0x02.
  m_pWriter->PutText(SharedView(), x, y, attributes & 0xFF, text, count);
  return FinishDisplaySend(SendTimed(g_hSimulatorWnd, WM_SIM_WRITE), 2, kWrite, kSendFailed);
}

// Works without the connection check the other clearing command makes, so a missing simulator
// shows up as a failed send.
LONG CQLSimulator4TTUDev::Reset() {
  m_pWriter->PutClearAll(SharedView(), m_dwMaxColumn, m_dwMaxRow);
  // Success changes neither the status nor the error code.
  if (SendTimed(g_hSimulatorWnd, WM_SIM_CLEAR_AREA)) return WFS_SUCCESS;
  return DisplaySendFailed(kClearArea, kSendFailed);
}
