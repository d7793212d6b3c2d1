#pragma once
// The frame every device command shares: a start trace with the lock count of
// g_csDevice and a "## Start ##" event record, and at the end a trace with the
// result, a "## End ##" record and the result passed through
// ReportSystemEvent. Used on the thread that runs the command.
#include "os/types.h"

namespace veldrix {

// The device code of every event record of the card reader.
inline constexpr const wchar_t* kDeviceCode = L"53";

// Times g_csDevice is currently entered (0 when it does not exist).
int DeviceLockCount();

// One 31-byte event record at level 0 with the current error code.
void WriteDeviceRecord(char kind, const wchar_t* operation, const wchar_t* text);

class CommandFrame {
 public:
  // label: "CVELDRIXDev::Accept()"; operation: the two-digit operation code.
  CommandFrame(const char* label, const wchar_t* operation) : label_(label), operation_(operation) {}

  // " Start LockCount=[%d]" and the "## Start ##" record.
  void Start() const;
  void TraceStart() const;
  void RecordStart() const;
  // " End Ret=(%d) LockCount=[%d]".
  void TraceEnd(LONG result) const;
  // The "## End ##" record.
  void RecordEnd() const;
  // TraceEnd, RecordEnd, then ReportSystemEvent(result), whose value it returns.
  LONG Finish(LONG result) const;

  const char* label() const { return label_; }
  const wchar_t* operation() const { return operation_; }

 private:
  const char* label_;
  const wchar_t* operation_;
};

}  // namespace veldrix
