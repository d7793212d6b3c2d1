// Trace lines and error codes of the device.
#include "CQLSimulator4TTUDev.h"

namespace {
constexpr const char* kDeviceName = "TTU";
constexpr const char* kErrorPrefix = "9704";
}  // namespace

// DeviceClose releases the tool while the device object lives on, so later trace calls, such as
// those during destruction, are dropped here.
void CQLSimulator4TTUDev::TraceText(DWORD level, const char* kind, const char* function, const char* message) const {
  if (m_pTool) m_pTool->Trace(level, "TTU", "SP", kind, function, message);
}

void CQLSimulator4TTUDev::TraceNormal(DWORD level, const char* function, const char* message) const {
  TraceText(level, "Normal", function, message);
}

void CQLSimulator4TTUDev::TraceError(const char* function, const char* message) const {
  TraceText(0, "Error", function, message);
}

// Needs at least three characters in digits. Each is passed on as its own string: "087" goes out
// as "0", "8" and "7" behind the prefix.
void CQLSimulator4TTUDev::ReportErrorCode(const char* digits) const {
  if (!m_pTool) return;
  const char first[2] = {digits[0], '\0'};
  const char second[2] = {digits[1], '\0'};
  const char third[2] = {digits[2], '\0'};
  m_pTool->SetErrorCode(kDeviceName, kErrorPrefix, first, second, third);
}

// Clearing means setting the same device's code with an empty prefix and empty digits.
void CQLSimulator4TTUDev::ClearErrorCode() const {
  if (m_pTool) m_pTool->SetErrorCode(kDeviceName, "", "", "", "");
}
