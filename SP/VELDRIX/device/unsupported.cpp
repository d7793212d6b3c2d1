// Framework commands this dip reader does not offer. Each traces and returns
// at once, without the command frame.
#include "CTool.h"
#include "CVELDRIXDev.h"

namespace {

// The label is the calling method's name, so the trace shows which command was refused.
LONG Unsupported(const char* label) {
  g_pTool->WriteTrace(-1, "Normal", label, L"WFS_ERR_UNSUPP_COMMAND");
  return WFS_ERR_UNSUPP_COMMAND;
}

}  // namespace

// This method returns nothing, so the result code is dropped and the trace entry is the one sign
// of the refusal.
void CVELDRIXDev::ResetBin() { Unsupported("CVELDRIXDev::ResetBin()"); }
LONG CVELDRIXDev::ReadTrackWm() { return Unsupported("CVELDRIXDev::ReadTrackWm()"); }
LONG CVELDRIXDev::GetTrackWmData() { return Unsupported("CVELDRIXDev::GetTrackWmData()"); }
LONG CVELDRIXDev::WriteData() { return Unsupported("CVELDRIXDev::WriteData()"); }
LONG CVELDRIXDev::Eject() { return Unsupported("CVELDRIXDev::Eject()"); }
LONG CVELDRIXDev::Retain() { return Unsupported("CVELDRIXDev::Retain()"); }
LONG CVELDRIXDev::SetKeyData() { return Unsupported("CVELDRIXDev::SetKeyData()"); }
LONG CVELDRIXDev::CheckSecurity() { return Unsupported("CVELDRIXDev::CheckSecurity()"); }

LONG CVELDRIXDev::FluxInactive() {
  g_pTool->WriteTrace(-1, "Normal", "CVELDRIXDev::FluxInactive()", L"");
  return WFS_ERR_UNSUPP_COMMAND;
}

// Unlike the refused commands, these two report success and write no trace.
LONG CVELDRIXDev::ReservedA() { return WFS_SUCCESS; }
LONG CVELDRIXDev::ReservedB() { return WFS_SUCCESS; }
// The result is whatever the trace object returns for the event, not a fixed code.
LONG CVELDRIXDev::ReportErrorState() { return g_pTool->ReportSystemEvent(WFS_SUCCESS); }
