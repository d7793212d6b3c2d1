#pragma once
// The card reader service's trace object: the trace file, registry and text
// utilities, the error-code memory, NVRAM event records and version texts.
// Exactly one exists per process, reached through g_pTool.
//
// Threads: every member may be called from any thread. Trace lines are written
// whole (one write per line, serialised); the error memory is guarded by a
// small leaf lock that is never held while calling out (framework, board
// library, trace), so it cannot take part in a deadlock with the device lock.
// No member throws.
#include <atomic>
#include <mutex>
#include <string>

#include "os/format.h"
#include "os/types.h"

class CTool {
 public:
  // Reads LogFilePath (HKLM\SOFTWARE\ATM\DEVINFO\IDC), maps it into the device
  // root and opens it for appending. Missing, empty or unopenable: no trace.
  CTool();
  // Closes the trace file.
  virtual ~CTool();

  // The trace level: lines whose level is above it are not written.
  void SetTraceLevel(DWORD level);
  DWORD GetTraceLevel() const;

  // One trace line: level (-1 means 65535), kind ("Normal"/"Error"), function
  // label ("Class::Op()"), then a printf-style wide format and its values.
  // Returns at once when the line would not be written.
  template <typename... Args>
  void WriteTrace(WORD level, const char* kind, const char* function, std::wstring_view format,
                  const Args&... args) {
    if (!WouldTrace(level)) return;
    // The message is formatted straight into the line as ANSI text.
    std::string& line = BeginLine(level, kind, function);
    const std::size_t messageStart = line.size();
    os::AppendFormatAnsi(line, format, args...);
    EndLine(line, messageStart);
  }
  // The same with the message already formatted.
  void WriteTraceText(WORD level, const char* kind, const char* function, const std::wstring& message);
  // True when a line of `level` would be written now (a trace file is open and
  // the trace level is at least `level`).
  bool WouldTrace(WORD level) const;

  // Text utilities.
  // Converts to ANSI into `dest`, writing at most `destBytes` bytes; the
  // terminator is written only when it fits.
  static void WideToAnsi(char* dest, const std::wstring& source, int destBytes);
  // ANSI to wide; a null pointer or an empty text gives L" ".
  static std::wstring AnsiToWide(const char* source);

  // Registry access: root 1 = HKEY_CLASSES_ROOT, else HKEY_LOCAL_MACHINE;
  // `create` nonzero creates a missing key. Up to 3 attempts to open the key,
  // then up to 3 attempts of the value operation. Each returns 1 on success,
  // 0 on failure. Blocking (registry storage); any thread.
  BOOL SetRegString(int root, const wchar_t* valueName, const wchar_t* keyPath, const wchar_t* text,
                    BOOL create);
  // `bufferBytes` counts 2-byte characters: the text and its terminator must
  // fit (a 518-byte buffer takes up to 258 characters), else the read fails
  // and the buffer is left as it was.
  BOOL GetRegString(int root, const wchar_t* valueName, const wchar_t* keyPath, wchar_t* buffer,
                    DWORD bufferBytes, BOOL create);
  BOOL GetRegDword(int root, const wchar_t* valueName, const wchar_t* keyPath, DWORD* value,
                   BOOL create);

  // Error and version reporting.
  // Reports a 7-character error code (shorter codes become "9723999") to the
  // framework and NVRAM area 5; a code that differs from the last one is also
  // traced and recorded in the NVRAM event log.
  void WriteErrorCode(const std::wstring& code, const std::wstring& description,
                      const std::wstring& operation);
  // Appends one event record ('O' or 'F') to the NVRAM event log when `level`
  // is not above the trace level (signed comparison). `length` bytes of the
  // record are handed over (every caller passes 31).
  void WriteNvramLog(int level, char kind, const std::wstring& device, const std::wstring& operation,
                     const std::wstring& code, const std::wstring& text, int length);
  // Traces the card reader's error code from HKLM\SOFTWARE\ATM\ErrorCode with
  // `result`, and returns `result`.
  LONG ReportSystemEvent(LONG result);
  std::wstring GetLastErrorCode();
  std::wstring GetLastErrorText();
  std::wstring GetLastOperationCode();
  // Service / reader firmware version into NVRAM area 5 (at most 10 chars).
  void WriteSPVersion(const std::wstring& version);
  void WriteEPVersion(const std::wstring& version);
  // Reader library version into HKLM\SOFTWARE\ATM\DEVINFO\IDC "ComDLL".
  void WriteComDllVersion(const std::wstring& version);

 private:
  // Starts a line in the calling thread's line buffer: time stamp, level,
  // flag, "IDC  SP", kind and function, each followed by two spaces. The
  // caller appends the message as ANSI text from `messageStart` on, then
  // EndLine cuts it to 4095 bytes (and at a zero byte, where the text ends),
  // adds CR LF and writes the line.
  std::string& BeginLine(WORD level, const char* kind, const char* function) const;
  static void EndLine(std::string& line, std::size_t messageStart);

  void ReportErrorCode(const std::wstring& code, const std::wstring& description,
                       const std::wstring& operation);
  void WriteAreaVersion(const std::wstring& version, DWORD offset);

  std::wstring m_strLastErrorCode;
  std::atomic<DWORD> m_dwTraceLevel{1};
  std::wstring m_strLastErrorText;
  std::wstring m_strLastOperationCode;
  std::mutex m_errorLock;  // leaf lock: the three error memory strings
};

extern CTool* g_pTool;
// The status mark shown in the flag of trace lines: set by the device's status
// query (0 when the device state it reports is 1, else 1), read by WriteTrace.
extern std::atomic<int> g_nStatusMark;
