#pragma once
// The card reader service's trace object: the trace file, registry and text
// utilities, the error-code memory, NVRAM event records and version texts.
// Exactly one exists per process, reached through g_pTool.
//
// Threads: every member may be called from any thread. Trace lines are written
// whole (one write per line, serialised); the error memory and the event
// record buffer are guarded by a small leaf lock that is never held while
// calling out.
#include <atomic>
#include <mutex>
#include <string>

#include "os/format.h"
#include "os/types.h"

class CTool {
 public:
  CTool();
  virtual ~CTool();

  void SetTraceLevel(DWORD level);
  DWORD GetTraceLevel() const;

  // One trace line: level (-1 means 65535), kind ("Normal"/"Error"), function
  // label ("Class::Op()"), then a printf-style wide format and its values.
  template <typename... Args>
  void WriteTrace(WORD level, const char* kind, const char* function, std::wstring_view format,
                  const Args&... args) {
    WriteTraceText(level, kind, function, os::Format(format, args...));
  }
  void WriteTraceText(WORD level, const char* kind, const char* function, const std::wstring& message);

  // Text utilities.
  static void WideToAnsi(char* dest, const std::wstring& source, int destBytes);
  static std::wstring AnsiToWide(const char* source);

  // Registry access: root 1 = HKEY_CLASSES_ROOT, else HKEY_LOCAL_MACHINE.
  // bufferBytes counts 2-byte characters (a 518-byte buffer holds 259
  // characters and the terminator). Each returns 1 on success, 0 on failure.
  BOOL SetRegString(int root, const wchar_t* valueName, const wchar_t* keyPath, const wchar_t* text,
                    BOOL create);
  BOOL GetRegString(int root, const wchar_t* valueName, const wchar_t* keyPath, wchar_t* buffer,
                    DWORD bufferBytes, BOOL create);
  BOOL GetRegDword(int root, const wchar_t* valueName, const wchar_t* keyPath, DWORD* value,
                   BOOL create);

  // Error and version reporting.
  void WriteErrorCode(const std::wstring& code, const std::wstring& description,
                      const std::wstring& operation);
  void WriteNvramLog(int level, char kind, const std::wstring& device, const std::wstring& operation,
                     const std::wstring& code, const std::wstring& text, int length);
  LONG ReportSystemEvent(LONG result);
  std::wstring GetLastErrorCode();
  std::wstring GetLastErrorText();
  std::wstring GetLastOperationCode();
  void WriteSPVersion(const std::wstring& version);
  void WriteEPVersion(const std::wstring& version);
  void WriteComDllVersion(const std::wstring& version);

 private:
  std::wstring m_strLastErrorCode;
  std::atomic<DWORD> m_dwTraceLevel{1};
  std::wstring m_strLastErrorText;
  std::wstring m_strLastOperationCode;
  std::mutex m_errorLock;  // leaf lock: error memory and the record buffer
};

extern CTool* g_pTool;
extern std::atomic<int> g_nStatusMark;
