// What the service window's messages do to the device, and the re-open
// thread that sets the simulator up again after the user closed it.
#include <mutex>

#include "CQLSimulator4TTUDev.h"
#include "CSimRecordWriter.h"
#include "TtuSimulatorProtocol.h"
#include "device_errors.h"
#include "device_globals.h"
#include "relaxed.h"
#include "service_window.h"

namespace {

constexpr const char* kWndProc = "Callback::WndProc()";
constexpr const char* kThreadStatus = "Global::ThreadStatus()";
constexpr const char* kSimulatorLost = "CQLSimulator4TTUDev::CheckSimulatorLost()";
// The re-open thread looks for the simulator window this often.
constexpr DWORD kReopenPollMs = 500;

}  // namespace

void CQLSimulator4TTUDev::OnOperatorSwitch(std::uint64_t position) {
  TraceNormal(0, kWndProc,
              position == ttu_sim::kSwitchSupervisor ? "Supervisor Mode Key Pressed" : "In Service Mode Key Pressed");
  Put(m_TtuStatus.wLEDs[2], position == ttu_sim::kSwitchInService ? WFS_TTU_LEDCONTINUOUS : WFS_TTU_LEDOFF);
  Put(m_TtuStatus.wLEDs[3], position == ttu_sim::kSwitchSupervisor ? WFS_TTU_LEDCONTINUOUS : WFS_TTU_LEDOFF);
}

void CQLSimulator4TTUDev::OnNumberMessage() {
  TraceNormal(0, kWndProc, "Number press");
  OnKeyMessage();
}

void CQLSimulator4TTUDev::OnKeyMessage() {
  // A key typed while no read waits is dropped.
  if (Get(m_bReading) != 0) {
    // Release: the read loop that sees the flag (acquire) also sees the
    // simulator's count raised before this key's message was sent.
    m_bKeyArrived.store(1, std::memory_order_release);
  } else {
    m_pWriter->ZeroBlock(SharedView(), CSimRecordWriter::kInputPart);
  }
}

void CQLSimulator4TTUDev::OnSimulatorClosed() {
  TraceNormal(0, kWndProc, "TTU Simulator is Closed by User");
  StartReopenThread(kWndProc);
}

void CQLSimulator4TTUDev::CheckSimulatorLost() {
  // A simulator that was killed never announces its close; its window
  // vanished with its process. A window that is alive but slow to answer
  // is not treated as lost.
  const os::WindowHandle window = Get(g_hSimulatorWnd);
  if (window == os::kNoWindow || os::IsWindowAlive(window)) return;
  std::lock_guard lock(g_deviceGate);
  // A close message, an earlier failure or the device's close may have
  // handled the lost window already.
  if (Get(g_pDevice) != this || Get(g_hSimulatorWnd) != window) return;
  TraceError(kSimulatorLost, "TTU Simulator Window is Gone");
  StartReopenThread(kSimulatorLost);
}

void CQLSimulator4TTUDev::StartReopenThread(const char* callerLabel) {
  // A re-open still running from an earlier close must not mark the
  // connection up after this one.
  StopWorker(std::move(m_hReopenThread));
  Put(m_TtuStatus.fwDevice, WFS_STAT_DEVOFFLINE);
  const os::WindowHandle closedWindow = g_hSimulatorWnd.exchange(os::kNoWindow, std::memory_order_relaxed);
  Put(m_bConnected, 0);

  auto worker = std::make_unique<ReopenWorker>();
  os::Event& stop = worker->stop;
  if (!worker->thread.Start([this, &stop, closedWindow] { return ThreadStatus(stop, closedWindow); })) {
    ReportErrorCode(kErrThreadStart);
    TraceError(callerLabel, "CreateThread Failed");
    return;
  }
  m_hReopenThread = std::move(worker);
}

DWORD CQLSimulator4TTUDev::ThreadStatus(os::Event& stop, os::WindowHandle closedWindow) {
  TraceNormal(1, kThreadStatus, "Start");
  for (;;) {
    // The closing simulator announces its close before its window is gone;
    // that window never counts as the simulator come back.
    const os::WindowHandle found = os::FindWindowByTitle(SimulatorTitle());
    if (found != os::kNoWindow && found != closedWindow) {
      Put(g_hSimulatorWnd, found);
      break;
    }
    if (stop.WaitPause(kReopenPollMs)) return 0;
  }
  TraceNormal(1, kThreadStatus, "Simulator ReOpened");
  const char* failure = SendSimulatorSetup(false);
  if (failure != nullptr) TraceError(kThreadStatus, failure);
  Put(m_bConnected, 1);
  if (failure == nullptr) {
    ClearErrorCode();
    Put(m_TtuStatus.fwDevice, WFS_STAT_DEVONLINE);
  } else {
    ReportErrorCode(kErrSendFailed);
    Put(m_TtuStatus.fwDevice, WFS_STAT_DEVHWERROR);
  }
  TraceNormal(1, kThreadStatus, "End");
  return 0;
}
