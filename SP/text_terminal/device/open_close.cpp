// DeviceOpen and DeviceClose.
#include <cstdio>

#include "CQLSimulator4TTUDev.h"
#include "TtuSimulatorProtocol.h"
#include "device_errors.h"
#include "device_globals.h"
#include "relaxed.h"
#include "service_window.h"

namespace {

constexpr const char* kDeviceOpen = "CQLSimulator4TTUDev::DeviceOpen()";
constexpr const char* kDeviceClose = "CQLSimulator4TTUDev::DeviceClose()";
constexpr const char* kRule = "==========================================================";
constexpr const char* kBanner = "     < Last Updated 2005-01-06 > TTU SP for Simulator     ";
constexpr const char* kSpVersion = "V 04.02.02";
constexpr const char* kEpVersion = "V 01.02.01";

}  // namespace

LONG CQLSimulator4TTUDev::DeviceOpen() {
  LONG result = WFS_SUCCESS;
  m_BaseStatus = WFSTTUSTATUS{};
  for (auto& led : m_BaseStatus.wLEDs) led = WFS_TTU_LEDOFF;
  m_BaseStatus.wDisplaySizeX = 32;
  m_BaseStatus.wDisplaySizeY = 16;

  for (const char* line : {"Start", kRule, kBanner, kRule}) TraceNormal(0, kDeviceOpen, line);
  char text[64];
  m_pTool->WriteSpVersion("TTU", kSpVersion);
  std::snprintf(text, sizeof(text), "SP Version => %s", kSpVersion);
  TraceNormal(0, kDeviceOpen, text);
  m_pTool->WriteEpVersion("TTU", kEpVersion);
  std::snprintf(text, sizeof(text), "EP Version => %s", kEpVersion);
  TraceNormal(0, kDeviceOpen, text);

  ClearErrorCode();
  m_pTool->RegWriteString(0, "ReadData", kSettingsKey, "");
  m_dwMaxColumn = ReadDwordSetting("MaxColumn", 1024, 128);
  m_dwMaxRow = ReadDwordSetting("MaxRow", 512, 64);
  Put(m_TtuStatus.wDisplaySizeX, m_dwMaxColumn);
  Put(m_TtuStatus.wDisplaySizeY, m_dwMaxRow);

  // A constructor that could not connect gets another try here: it starts a
  // simulator program that was missing then, or maps the block now.
  auto connect = [this] {
    if (Get(m_bConnected) == 0) Put(m_bConnected, OpenSimulator());
    return Get(m_bConnected) != 0;
  };
  connect();
  if (Get(g_hServiceWnd) == os::kNoWindow) {
    TraceError(kDeviceOpen, "TTU SP Window is not Created");
    ReportErrorCode(kErrWindowMissing);
    result = WFS_ERR_DEV_NOT_READY;
  } else if (!WaitForWindow(g_hSimulatorWnd, SearchSimulatorWindow)) {
    // Also where a simulator program that could not be started ends.
    TraceError(kDeviceOpen, "Simulator is not Executed");
    ReportErrorCode(kErrWindowMissing);
    result = WFS_ERR_DEV_NOT_READY;
  } else if (m_dwUsePin != 0 && !WaitForWindow(g_hPinPadWnd, SearchPinPadWindow)) {
    TraceError(kDeviceOpen, "PinPad SP is not Found");
    ReportErrorCode(kErrWindowMissing);
    result = WFS_ERR_DEV_NOT_READY;
  } else if (!connect()) {
    // The simulator window is there (perhaps started by someone else after
    // our own start failed), the shared block is not: OpenSimulator traced
    // why and reported the block's error code. The commands need the block.
    result = WFS_ERR_DEV_NOT_READY;
  } else if (const char* failure = SendSimulatorSetup(true)) {
    TraceError(kDeviceOpen, failure);
    ReportErrorCode(kErrSendFailed);
    result = WFS_ERR_SOFTWARE_ERROR;
  }

  Put(m_TtuStatus.fwDevice, result == WFS_SUCCESS ? WFS_STAT_DEVONLINE : WFS_STAT_DEVOFFLINE);
  if (result == WFS_SUCCESS) {
    TraceNormal(0, kDeviceOpen, "End");
  } else {
    TraceError(kDeviceOpen, "Failed");
    DeviceClose();
  }
  return result;
}

LONG CQLSimulator4TTUDev::DeviceClose() {
  TraceNormal(0, kDeviceClose, "Close Executed");
  // From here on no window message and no re-open thread touches the device.
  DetachFromCallbacks();
  CloseSimulator();
  m_pWriter.reset();
  m_pTool.reset();
  return WFS_SUCCESS;
}
