// Error code reporting of the trace object: the framework's named values,
// the error code field of NVRAM area 5, the NVRAM event log and the error
// memory.
#include <cstring>

#include "CTool.h"
#include "GVIdc30.h"
#include "board_binding.h"
#include "os/clock.h"

namespace {

constexpr const char* kErrorCodeFunction = "CTool::WriteErrorCode()";
constexpr std::size_t kCodeLength = 7;
constexpr DWORD kErrorCodeOffset = 26;
constexpr int kRecordBufferBytes = 40;
constexpr int kRecordTextOffset = 15;
constexpr int kRecordTextBytes = 16;

}  // namespace

void CTool::WriteErrorCode(const std::wstring& code, const std::wstring& description,
                           const std::wstring& operation) {
  try {
    ReportErrorCode(code, description, operation);
  } catch (...) {
    try {
      WriteTrace(0, "Error", kErrorCodeFunction, L"[%s:%s][%s] Exception!!!", code, description, operation);
    } catch (...) {
      // Nothing is left to report to.
    }
  }
}

void CTool::ReportErrorCode(const std::wstring& code, const std::wstring& description,
                            const std::wstring& operation) {
  const std::wstring effective = code.size() < kCodeLength ? std::wstring(L"9723999") : code;

  // Both texts are cut to their buffers and always terminated.
  char ansiCode[256] = {};
  char ansiDescription[1024] = {};
  WideToAnsi(ansiCode, effective, sizeof ansiCode - 1);
  WideToAnsi(ansiDescription, description, sizeof ansiDescription - 1);

  if (g_pNvramSysArea != nullptr) {
    // The field holds 7 characters and a zero byte.
    char field[kCodeLength + 1] = {};
    std::memcpy(field, ansiCode, kCodeLength);
    g_PX7100DLL.NvramCopy(static_cast<BYTE*>(g_pNvramSysArea) + kErrorCodeOffset, field, sizeof field);
  }

  SetExtraValue("ErrorCode", ansiCode);
  SetExtraValue("Description", ansiDescription);

  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(m_errorLock);
    changed = effective != m_strLastErrorCode;
    m_strLastErrorCode = effective;
    m_strLastErrorText = description;
    m_strLastOperationCode = operation;
  }
  if (!changed) return;

  const bool ok = effective == L"0000000";
  WriteTrace(static_cast<WORD>(-1), ok ? "Normal" : "Error", kErrorCodeFunction,
             L"call [%s] ErrorCode: %s,[%s]", operation, effective, description);
  WriteNvramLog(0, ok ? 'O' : 'F', L"53", operation, effective, description, 31);
}

void CTool::WriteNvramLog(int level, char kind, const std::wstring& device, const std::wstring& operation,
                          const std::wstring& code, const std::wstring& text, int length) {
  if (level > static_cast<int>(GetTraceLevel())) return;
  // The board library reads `length` bytes of the record: never more than
  // the record buffer holds.
  if (length < 0 || length > kRecordBufferBytes) return;

  // Each call assembles its record in its own buffer, so concurrent callers
  // cannot mix their records.
  BYTE record[kRecordBufferBytes] = {};
  const os::LocalTime now = os::LocalNow();
  record[0] = static_cast<BYTE>(kind);
  record[1] = static_cast<BYTE>(now.hour);
  record[2] = static_cast<BYTE>(now.minute);
  record[3] = static_cast<BYTE>(now.second);
  WideToAnsi(reinterpret_cast<char*>(record + 4), device, 2);
  WideToAnsi(reinterpret_cast<char*>(record + 6), operation, 2);
  WideToAnsi(reinterpret_cast<char*>(record + 8), code, 7);
  if (length > kRecordTextBytes) {
    WideToAnsi(reinterpret_cast<char*>(record + kRecordTextOffset), text.substr(0, kRecordTextBytes),
               kRecordTextBytes);
  }
  g_PX7100DLL.WriteLogNVRAM(record, length, 0);
}

LONG CTool::ReportSystemEvent(LONG result) {
  wchar_t code[256] = {};
  GetRegString(0, L"IDC", L"SOFTWARE\\ATM\\ErrorCode", code, 510, 1);
  WriteTrace(0, "Normal", "CTool::ReportSystemEvent()", L"[ErrorCode=%s, ErrorDesc=%s] Result=[%d]!!",
             static_cast<const wchar_t*>(code), L"", result);
  return result;
}

std::wstring CTool::GetLastErrorCode() {
  std::lock_guard<std::mutex> lock(m_errorLock);
  return m_strLastErrorCode;
}

std::wstring CTool::GetLastErrorText() {
  std::lock_guard<std::mutex> lock(m_errorLock);
  return m_strLastErrorText;
}

std::wstring CTool::GetLastOperationCode() {
  std::lock_guard<std::mutex> lock(m_errorLock);
  return m_strLastOperationCode;
}
