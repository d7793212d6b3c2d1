// Construction, settings and destruction of the device object.
#include <cstring>

#include "CQLSimulator4TTUDev.h"
#include "device_errors.h"
#include "device_globals.h"
#include "relaxed.h"
#include "service_window.h"

namespace {

constexpr const char* kConstructor = "CQLSimulator4TTUDev::CQLSimulator4TTUDev()";

}  // namespace

// Reads the words one at a time, so a status change made by another thread in between can appear
// in only part of the result.
void TtuStatusWords::CopyTo(WFSTTUSTATUS& status) const {
  status.fwDevice = Get(fwDevice);
  status.wKeyboard = Get(wKeyboard);
  status.wKeylock = Get(wKeyLock);
  for (int i = 0; i < WFS_TTU_LEDS_MAX; ++i) status.wLEDs[i] = Get(wLEDs[i]);
  status.wDisplaySizeX = Get(wDisplaySizeX);
  status.wDisplaySizeY = Get(wDisplaySizeY);
  status.lpszExtra = nullptr;
}

// The tool has to exist before anything else here, since the settings and the traces both go
// through it. A failed connection does not make construction fail: m_bConnected stays 0 and
// DeviceOpen tries again.
CQLSimulator4TTUDev::CQLSimulator4TTUDev(const char* serviceName)
    : CGVOperatorPanel(serviceName),
      m_pTool(std::make_unique<CTtuTool>()),
      m_pWriter(std::make_unique<CSimRecordWriter>()) {
  Put(g_pDevice, this);
  // Level 1 holds only until the TraceLevel setting can be read below.
  m_pTool->SetLevel(1);
  Put(g_hSimulatorWnd, os::kNoWindow);
  Put(g_hPinPadWnd, os::kNoWindow);
  Put(g_hServiceWnd, os::kNoWindow);
  Put(g_hInstance, nullptr);

  m_pTool->SetLevel(ReadDwordSetting("TraceLevel", 2, 1));
  TraceNormal(0, kConstructor, "Constructor Start");
  // Has to come before the window searches: it sets the resolution that picks the simulator's
  // title and the m_dwUsePin that decides whether a PIN pad is looked for.
  ReadSettings();

  Put(m_TtuStatus.fwDevice, WFS_STAT_DEVNODEVICE);
  Put(m_TtuStatus.wKeyboard, 0);
  Put(m_TtuStatus.wKeyLock, 0);
  for (auto& led : m_TtuStatus.wLEDs) Put(led, WFS_TTU_LEDOFF);

  CreateServiceWindow();
  if (m_dwUsePin != 0) FindPinPad();
  Put(m_bConnected, OpenSimulator());
  TraceNormal(0, kConstructor, "Constructor End");
}

// A failed read (result 0) or a value above max yields the fallback, which is also written back,
// so the stored setting becomes valid. A TraceLevel of 7 with max 2 returns 1 and is stored as 1.
DWORD CQLSimulator4TTUDev::ReadDwordSetting(const char* name, DWORD max, DWORD fallback) {
  DWORD value = 0;
  if (m_pTool->RegReadDword(0, name, kSettingsKey, &value) != 0 && value <= max) return value;
  m_pTool->RegWriteDword(0, name, kSettingsKey, fallback);
  return fallback;
}

void CQLSimulator4TTUDev::ReadSettings() {
  Put(g_dwWindowResolution, ReadDwordSetting("WindowResolution", 2, 1));
  const bool wideGrid = ReadDwordSetting("DisplayResolution", 1, 1) == 1;
  m_dwWindowColumns = wideGrid ? 40 : 32;
  m_dwWindowRows = wideGrid ? 20 : 16;
  m_dwBeep = ReadDwordSetting("Beep", 5, 0);

  // Starts zeroed, so a read that leaves it untouched matches neither word and ends in the
  // BACKSPACE default.
  char clear[kTtuRegTextBytes] = {};
  m_pTool->RegReadString(0, "CLEAR", kSettingsKey, clear);
  if (std::strcmp(clear, "BACKSPACE") == 0) {
    m_bBackspaceMode = 1;
  } else if (std::strcmp(clear, "ALLCLEAR") == 0) {
    m_bBackspaceMode = 0;
  } else {
    m_pTool->RegWriteString(0, "CLEAR", kSettingsKey, "BACKSPACE");
    m_bBackspaceMode = 1;
  }
  m_dwOpSwInTTU = ReadDwordSetting("OpSwInTTU", 1, 0);
  m_dwUsePin = ReadDwordSetting("UsePin", 2, 1);
  m_dwSupportSymbolChar = ReadDwordSetting("SupportSymbolChar", 1, 0);
}

CQLSimulator4TTUDev::~CQLSimulator4TTUDev() {
  DetachFromCallbacks();
  CloseSimulator();
}

void CQLSimulator4TTUDev::DetachFromCallbacks() {
  {
    std::lock_guard lock(g_deviceGate);
    CQLSimulator4TTUDev* self = this;
    // Clears the pointer only while it still names this object, so a device registered later stays
    // in place.
    g_pDevice.compare_exchange_strong(self, nullptr, std::memory_order_relaxed);
  }
  // Called after the gate is released, because StopReopenThread locks the same non-recursive
  // mutex.
  StopReopenThread();
}

void CQLSimulator4TTUDev::StopReopenThread() {
  // Ownership is taken under the gate but the join happens outside it; a worker waiting for the
  // gate could otherwise never end.
  std::unique_ptr<ReopenWorker> worker;
  {
    std::lock_guard lock(g_deviceGate);
    worker = std::move(m_hReopenThread);
  }
  StopWorker(std::move(worker));
}

void CQLSimulator4TTUDev::StopWorker(std::unique_ptr<ReopenWorker> worker) {
  if (!worker) return;
  // The stop signal must come before the join, which waits without a time limit.
  worker->stop.Set();
  worker->thread.Join(os::kInfinite);
}
