// The information commands (status, capabilities, key detail) and the
// reserved slots.
#include "CQLSimulator4TTUDev.h"
#include "device_globals.h"

namespace {

constexpr const char* kStatus = "CTTU_SP::Status()";
constexpr const char* kKeyDetail = "CZRTTU4SPLDev::KeyDetail";

}  // namespace

// A null status skips the copy and still succeeds.
LONG CQLSimulator4TTUDev::Status(WFSTTUSTATUS* status) {
  TraceNormal(2, kStatus, "Start");
  if (status != nullptr) m_TtuStatus.CopyTo(*status);
  TraceNormal(2, kStatus, "End");
  return WFS_SUCCESS;
}

LONG CQLSimulator4TTUDev::GetCapabilities(WFSTTUCAPS* caps) {
  if (caps == nullptr) return WFS_SUCCESS;
  caps->wClass = WFS_SERVICE_CLASS_TTU;
  caps->fwType = 1;  // fixed
  // Nothing is allocated here: the size is filled in only if the caller supplies the list and its
  // first entry, and further entries are left alone.
  if (caps->lppResolutions != nullptr && caps->lppResolutions[0] != nullptr) {
    // The cast loses nothing after DeviceOpen, which limits columns to 1024 and rows to 512.
    caps->lppResolutions[0]->wSizeX = static_cast<WORD>(m_dwMaxColumn);
    caps->lppResolutions[0]->wSizeY = static_cast<WORD>(m_dwMaxRow);
  }
  caps->wNumOfLEDs = WFS_TTU_LEDS_MAX;
  caps->bKeyLock = 0;
  caps->bDisplayLight = 0;
  caps->bCursor = 1;
  caps->bForms = 1;
  caps->fwCharSupport = WFS_TTU_CHARSUPPORT_ASCII;
  caps->lpszExtra = nullptr;
  return WFS_SUCCESS;
}

LONG CQLSimulator4TTUDev::KeyDetail(WFSTTUKEYDETAIL* detail) {
  // Calls the tool directly because these lines carry other source and kind texts than TraceNormal
  // writes, so it needs its own null check.
  auto trace = [this](const char* message) {
    if (m_pTool) m_pTool->Trace(2, "TTU", "DEVICE", "NORMAL", kKeyDetail, message);
  };
  trace("Start");
  // The key lists are fixed; they stay the device's.
  WFSTTUKEYDETAIL built{};
  built.lpwCommandKeys = g_KeyDetail.lpwCommandKeys;
  trace("CmdKeyBufferSetting");
  built.lpszKeys = g_KeyDetail.lpszKeys;
  trace("lpszKeys Setting");
  built.lpwszUNICODEKeys = nullptr;
  trace("UniCode Null");
  // The caller receives pointers to the process-wide key arrays, not copies, and must not free
  // them.
  if (detail != nullptr) *detail = built;
  // Stores back the same two list pointers, so Read goes on checking against the same key string.
  g_KeyDetail = built;
  trace("End");
  return WFS_SUCCESS;
}

LONG CQLSimulator4TTUDev::ReservedC() { return 1; }
LONG CQLSimulator4TTUDev::ReservedD() { return 0; }
LONG CQLSimulator4TTUDev::ReservedE() { return 0; }
void CQLSimulator4TTUDev::ReservedF() {}
