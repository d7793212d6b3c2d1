// Construction and destruction of the device object, and the process-wide
// lock it owns.
#include <string>

#include "CSorvekDrv.h"
#include "CTool.h"
#include "CVELDRIXDev.h"
#include "board_binding.h"
#include "command_frame.h"

os::CriticalSection* g_csDevice = nullptr;
veldrix::Relaxed<int> g_nStatusFailCount{0};

namespace {

constexpr const char* kCtorLabel = "CVELDRIXDev::CVELDRIXDev()";
constexpr const char* kDtorLabel = "CVELDRIXDev::~CVELDRIXDev()";
constexpr const wchar_t* kServiceVersion = L"V 05.00.18";

// The driver a status thread left behind may still be using: kept for the
// rest of the process (and reachable, so leak checkers see it is kept).
CSorvekDrv* g_driverKeptForThread = nullptr;

void StartupRecord(const wchar_t* text) {
  g_pTool->WriteNvramLog(0, 'O', veldrix::kDeviceCode, L"01", L"0000000", text, 31);
}

}  // namespace

CVELDRIXDev::CVELDRIXDev(const char* serviceName) : CGVCardReader(serviceName) {
  const std::wstring hyphens = L" " + std::wstring(70, L'-') + L" ";
  g_pTool->WriteTrace(0, "Normal", kCtorLabel, L"%s", hyphens);
  g_pTool->WriteTrace(0, "Normal", kCtorLabel, L"%s",
                      L"      << LAST UPDATE (WINCE SORVEK IDC SP) :: 2018.04.18 >>      ");
  g_pTool->WriteTrace(0, "Normal", kCtorLabel, L"%s", hyphens);

  DWORD traceLevel = 0;
  if (!g_pTool->GetRegDword(0, L"TraceLevel", L"SOFTWARE\\ATM\\DEVINFO\\IDC", &traceLevel, 0)) traceLevel = 0;
  m_dwTraceLevel = traceLevel;

  StartupRecord(L"## SP Start ##");
  StartupRecord(kServiceVersion);

  g_pTool->SetTraceLevel(traceLevel);
  g_pTool->WriteSPVersion(kServiceVersion);
  g_pTool->WriteTrace(0, "Normal", kCtorLabel, L" SP Version Data = { %s }", kServiceVersion);

  m_pDrv = new CSorvekDrv(traceLevel);

  // The other fields start at their initial values (see the class).
  g_csDevice = new os::CriticalSection;
  m_LastStatus = {m_Status.fwDevice, m_Status.fwMedia, m_Status.fwChipPower};

  StartupRecord(L"## SP End ##");
}

CVELDRIXDev::~CVELDRIXDev() {
  // A framework that destroys the device without closing it first still must
  // not leave a thread running on a freed object.
  if (m_hDeviceStatusThread) _StopStatusThread();

  g_pTool->WriteTrace(-1, "Normal", kDtorLabel, L" Start LockCount=[%d]", veldrix::DeviceLockCount());
  veldrix::WriteDeviceRecord('O', L"02", L"## ~SP Start ##");

  if (m_threadLeftBehind) {
    // A status thread is still blocked inside the reader library. It will
    // come back through the driver, its library binding, the lock, the trace
    // object and NVRAM area 5, so those stay alive for the rest of the process.
    g_pTool->WriteTrace(0, "Error", kDtorLabel,
                        L"Status thread still inside the driver: driver, lock, trace and NVRAM area kept");
    g_driverKeptForThread = m_pDrv;
  } else {
    delete m_pDrv;
    g_PX7100DLL.FreeSystemAddr(g_pNvramSysArea);
    g_pNvramSysArea = nullptr;
  }
  m_pDrv = nullptr;

  g_pTool->WriteTrace(-1, "Normal", kDtorLabel, L" End LockCount=[%d]", veldrix::DeviceLockCount());
  veldrix::WriteDeviceRecord('O', L"02", L"## ~SP End ##");

  if (!m_threadLeftBehind) {
    delete g_pTool;
    g_pTool = nullptr;
    delete g_csDevice;
    g_csDevice = nullptr;
  }
}
