#pragma once
// Trace and error-code calls of the reader binding and driver, made through
// the process's one trace object. They do nothing while no trace object
// exists (before static initialisation or after the device's teardown).
#include <string>

#include "CTool.h"

template <typename... Args>
void ReaderTrace(WORD level, const char* kind, const char* function, std::wstring_view format,
                 const Args&... args) {
  if (g_pTool != nullptr) g_pTool->WriteTrace(level, kind, function, format, args...);
}

inline void ReaderErrorCode(const std::wstring& code, const std::wstring& description,
                            const std::wstring& operation) {
  if (g_pTool != nullptr) g_pTool->WriteErrorCode(code, description, operation);
}

inline std::wstring ReaderLastErrorCode() {
  return g_pTool != nullptr ? g_pTool->GetLastErrorCode() : std::wstring();
}

inline void ReaderNvramLog(int level, char kind, const std::wstring& device, const std::wstring& operation,
                           const std::wstring& code, const std::wstring& text, int length) {
  if (g_pTool != nullptr) g_pTool->WriteNvramLog(level, kind, device, operation, code, text, length);
}
