// The connection to the simulator program and the PIN pad window.
#include <cstring>

#include "CQLSimulator4TTUDev.h"
#include "TtuSimulatorProtocol.h"
#include "device_errors.h"
#include "device_globals.h"
#include "os/clock.h"
#include "os/process.h"
#include "relaxed.h"
#include "service_window.h"
#include "simulator_messages.h"

namespace {

constexpr const char* kFindPinPad = "CQLSimulator4TTUDev::FindPinPad()";
constexpr const char* kOpenSimulator = "CQLSimulator4TTUDev::OpenSimulator()";
constexpr const char* kCloseSimulator = "CQLSimulator4TTUDev::CloseSimulator()";
// Whatever the resolution, this program is started; it picks its title
// from the same setting.
constexpr const wchar_t* kSimulatorProgram = L"\\Windows\\Vexbox_640_480.exe";
// A window that is being started gets this many looks, 10 ms apart.
constexpr int kWindowWaitPasses = 99;
constexpr DWORD kWindowWaitPauseMs = 10;

}  // namespace

BOOL CQLSimulator4TTUDev::FindPinPad() {
  TraceNormal(1, kFindPinPad, "Start");
  Put(g_hPinPadWnd, os::FindWindowByTitle(kPinPadTitle));
  TraceNormal(1, kFindPinPad, "End");
  return Get(g_hPinPadWnd) != os::kNoWindow ? 1 : 0;
}

BOOL CQLSimulator4TTUDev::OpenSimulator() {
  if (Get(m_bConnected) != 0) return 1;
  TraceNormal(1, kOpenSimulator, "Start");
  Put(g_hSimulatorWnd, os::FindWindowByTitle(SimulatorTitle()));
  // The window is not waited for here; DeviceOpen does that.
  if (Get(g_hSimulatorWnd) == os::kNoWindow && !os::StartMachineProgram(kSimulatorProgram)) {
    TraceError(kOpenSimulator, "CreateProcess Failure");
    return 0;
  }
  if (!m_hMapping.IsOpen()) {
    // Opening the named block maps it in the same step.
    if (!m_hMapping.OpenOrCreate(ttu_sim::kSharedBlockName, ttu_sim::kSharedBlockSize)) {
      TraceError(kOpenSimulator, "Shared Memory Handler Creation Failure");
      ReportErrorCode(kErrSharedBlock);
      return 0;
    }
    Put(m_pShared, m_hMapping.data());
  }
  m_pWriter->ZeroBlock(SharedView(), CSimRecordWriter::kWholeBlock);
  Put(m_bConnected, 1);
  TraceNormal(1, kOpenSimulator, "End");
  return 1;
}

void CQLSimulator4TTUDev::CloseSimulator() {
  TraceNormal(1, kCloseSimulator, "Start");
  if (Get(m_bConnected) != 0 && !SendTimed(g_hSimulatorWnd, WM_SIM_CLOSE, 0, 0, kCloseTimeoutMs)) {
    TraceError(kCloseSimulator, "SendMessageTimeout() Failed");
    ReportErrorCode(kErrSendFailed);
  }
  Put(m_pShared, nullptr);
  m_hMapping.Close();
  StopReopenThread();
  Put(g_hPinPadWnd, os::kNoWindow);
  Put(g_hInstance, nullptr);
  Put(g_hServiceWnd, os::kNoWindow);
  Put(g_hSimulatorWnd, os::kNoWindow);
  Put(m_bConnected, 0);
  TraceNormal(1, kCloseSimulator, "End");
}

bool CQLSimulator4TTUDev::WaitForWindow(const std::atomic<os::WindowHandle>& handle, bool (*search)()) {
  for (int pass = 0; Get(handle) == os::kNoWindow; ++pass) {
    if (pass == kWindowWaitPasses) return false;
    // Real time: the window belongs to a program that is still starting.
    os::SleepReal(kWindowWaitPauseMs);
    search();
  }
  return true;
}

const char* CQLSimulator4TTUDev::SendSimulatorSetup(bool withClearAll) {
  if (!SendTimed(g_hSimulatorWnd, WM_SIM_SP_HANDLE, Get(g_hServiceWnd))) {
    return "SendMessageTimeout(SP Handle Pass) Failed";
  }
  if (!SendTimed(g_hSimulatorWnd, WM_SIM_RESOLUTION, m_dwWindowColumns, m_dwWindowRows)) {
    return "SendMessageTimeout(Resolution Set) Failed";
  }
  if (!SendTimed(g_hSimulatorWnd, WM_SIM_BEEP, m_dwBeep + 4)) return "SendMessageTimeout(Beep Set) Failed";
  if (withClearAll) {
    m_pWriter->PutClearAll(SharedView(), m_dwMaxColumn, m_dwMaxRow);
    if (!SendTimed(g_hSimulatorWnd, WM_SIM_CLEAR_ALL)) return "SendMessageTimeout(Clear All) Failed";
  }
  Put(m_TtuStatus.wLEDs[0], WFS_TTU_LEDCONTINUOUS);
  Put(m_TtuStatus.wLEDs[1], WFS_TTU_LEDCONTINUOUS);
  if (!SendTimed(g_hSimulatorWnd, WM_SIM_SET_LED, 2, 1)) return "SendMessageTimeout(Set Led-Comm) Failed";

  char operatorSwitch[kTtuRegTextBytes] = {};
  if (m_pTool) m_pTool->ReadOperatorSwitch(operatorSwitch);
  const bool supervisor = std::strcmp(operatorSwitch, "Supervisor") == 0;
  Put(m_TtuStatus.wLEDs[2], supervisor ? WFS_TTU_LEDOFF : WFS_TTU_LEDCONTINUOUS);
  Put(m_TtuStatus.wLEDs[3], supervisor ? WFS_TTU_LEDCONTINUOUS : WFS_TTU_LEDOFF);
  if (!SendTimed(g_hSimulatorWnd, WM_SIM_SET_LED, 3, supervisor ? 0 : 1)) {
    return "SendMessageTimeout(Set Led-InService) Failed";
  }
  if (!SendTimed(g_hSimulatorWnd, WM_SIM_SET_LED, 4, supervisor ? 1 : 0)) {
    return "SendMessageTimeout(Set Led-Supervisor) Failed";
  }
  return nullptr;
}
