/*
 * Writes the paired start and end marks of a device command to the trace and to the NVRAM event
 * log. A command either calls Start and Finish or uses the single steps when it has work to do
 * between trace and record. The lock count is sampled at each trace, so comparing the start and
 * end lines shows a lock still held. Finish writes both end marks before it reports the result.
 */
#include "command_frame.h"

#include "CTool.h"
#include "CVELDRIXDev.h"

namespace veldrix {

int DeviceLockCount() { return g_csDevice != nullptr ? g_csDevice->LockCount() : 0; }

void WriteDeviceRecord(char kind, const wchar_t* operation, const wchar_t* text) {
  g_pTool->WriteNvramLog(0, kind, kDeviceCode, operation, g_pTool->GetLastErrorCode(), text, 31);
}

void CommandFrame::Start() const {
  TraceStart();
  RecordStart();
}

void CommandFrame::TraceStart() const {
  g_pTool->WriteTrace(-1, "Normal", label_, L" Start LockCount=[%d]", DeviceLockCount());
}

void CommandFrame::RecordStart() const { WriteDeviceRecord('O', operation_, L"## Start ##"); }

void CommandFrame::TraceEnd(LONG result) const {
  g_pTool->WriteTrace(-1, "Normal", label_, L" End Ret=(%d) LockCount=[%d]", result, DeviceLockCount());
}

void CommandFrame::RecordEnd() const { WriteDeviceRecord('O', operation_, L"## End ##"); }

LONG CommandFrame::Finish(LONG result) const {
  TraceEnd(result);
  RecordEnd();
  return g_pTool->ReportSystemEvent(result);
}

}  // namespace veldrix
