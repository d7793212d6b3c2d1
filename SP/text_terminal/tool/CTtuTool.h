#pragma once
// The text terminal service's small helper object: trace lines through the
// trace logger, error codes and version texts in the registry, the operator
// switch setting, and registry access with retries.
//
// Threads: used without a lock from the framework's command thread, the
// window procedure's thread and the re-open thread. Every operation keeps its
// working texts on its own stack; the trace level is the only shared state.
#include <atomic>
#include <cstddef>

#include "os/types.h"

// Size of the callers' buffers for RegReadString and ReadOperatorSwitch,
// terminator included.
inline constexpr std::size_t kTtuRegTextBytes = 128;

class CTtuTool {
 public:
  CTtuTool();
  virtual ~CTtuTool();

  // Lines with a level above this one are dropped. 1 after construction.
  void SetLevel(DWORD level);
  DWORD GetLevel() const;

  // Hands the five texts to the trace logger when `level` <= the trace level
  // (unsigned comparison); otherwise does nothing.
  void Trace(DWORD level, const char* traceClass, const char* component, const char* kind, const char* function,
             const char* message);

  // The string value `name` under SOFTWARE\ATM\SP_Version resp. EP_Version;
  // up to three writes until one succeeds.
  void WriteSpVersion(const char* name, const char* version);
  void WriteEpVersion(const char* name, const char* version);

  // The four parts joined (at most 9 characters) as string value `name` under
  // SOFTWARE\ATM\ErrorCode; four empty parts clear the code. Up to three
  // writes until one succeeds.
  void SetErrorCode(const char* name, const char* part1, const char* part2, const char* part3, const char* part4);

  // "OperatorSwitch" of SOFTWARE\ATM\DEVINFO\SIU into `buffer` (kTtuRegTextBytes
  // bytes); see RegReadString. Returns 1 when read, 0 otherwise.
  BOOL ReadOperatorSwitch(char* buffer);

  // Registry access below HKEY_CLASSES_ROOT (root 1) or HKEY_LOCAL_MACHINE
  // (any other root). The key is created when missing. Names, key paths and
  // texts are narrow (ANSI), at most 255 characters each; longer ones are cut.
  // Opening the key and the value operation each get three attempts. Each
  // returns 1 on success and 0 on failure.
  BOOL RegWriteString(int root, const char* name, const char* key, const char* text);
  BOOL RegWriteDword(int root, const char* name, const char* key, DWORD value);
  // Writes at most kTtuRegTextBytes bytes into `buffer`, terminator included
  // (a longer value is cut). A value that cannot be read, is not a string or
  // is longer than 255 characters leaves the buffer as it was.
  BOOL RegReadString(int root, const char* name, const char* key, char* buffer);
  // A missing or non-DWORD value leaves `value` as it was.
  BOOL RegReadDword(int root, const char* name, const char* key, DWORD* value);

 private:
  std::atomic<DWORD> m_dwTraceLevel{1};
};
