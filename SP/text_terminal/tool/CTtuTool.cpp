/*
 * Gives the service its registry access and its trace filter. Every registry call converts its
 * names to wide text and goes through WithKey, which opens the key and runs the actual read or
 * write as a callback, retrying both. The version and error code writers add a second round of
 * retries on top. Results are nonzero for success, and the read methods hand out a value only
 * after the whole operation succeeded.
 */
#include "CTtuTool.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "QLTraceLogger.h"
#include "os/registry.h"
#include "os/text.h"

namespace {

constexpr int kAttempts = 3;
// Names, key paths and texts are converted into 256-character buffers,
// terminator included.
constexpr std::size_t kMaxChars = 255;
// An error code: seven digits and room to spare, terminator included.
constexpr std::size_t kErrorCodeBytes = 10;

constexpr const char* kSpVersionKey = "SOFTWARE\\ATM\\SP_Version";
constexpr const char* kEpVersionKey = "SOFTWARE\\ATM\\EP_Version";
constexpr const char* kErrorCodeKey = "SOFTWARE\\ATM\\ErrorCode";
constexpr const char* kSiuKey = "SOFTWARE\\ATM\\DEVINFO\\SIU";

std::wstring ToWide(const char* text) {
  if (text == nullptr) return {};
  // The length is bounded before the conversion, so a longer text is cut at 255 bytes without any
  // error; null gives an empty string.
  return os::AnsiToWide(std::string_view(text, strnlen(text, kMaxChars)));
}

// Retries follow each other at once, without a pause, and stop at the first success.
bool Attempt(const std::function<bool()>& step) {
  for (int i = 0; i < kAttempts; ++i) {
    if (step()) return true;
  }
  return false;
}

// Opens (creating when missing) the key, then runs `operation` on it; each
// with its three attempts.
BOOL WithKey(int root, const char* key, const std::function<bool(const os::RegKey&)>& operation) {
  // Only 1 selects the classes root; any other number means the local machine.
  const os::RegRoot regRoot = root == 1 ? os::RegRoot::ClassesRoot : os::RegRoot::LocalMachine;
  const std::wstring path = ToWide(key);
  os::RegKey opened;
  // Reads come through here as well, so asking for a value under a missing key creates that key.
  // If the open fails three times, the operation is never run.
  if (!Attempt([&] { return os::RegKey::Open(regRoot, path, true, opened) == os::RegStatus::Ok; })) return 0;
  return Attempt([&] { return operation(opened); }) ? 1 : 0;
}

// Up to three writes of a string value until one succeeds.
void WriteWithRetries(CTtuTool& tool, const char* name, const char* key, const char* text) {
  // Each round has its own attempts inside WithKey: a key that never opens is tried nine times,
  // and a value that cannot be set is written nine times over three opens. The final failure is
  // not reported to the caller.
  for (int i = 0; i < kAttempts; ++i) {
    if (tool.RegWriteString(0, name, key, text) != 0) return;
  }
}

}  // namespace

CTtuTool::CTtuTool() = default;
CTtuTool::~CTtuTool() = default;

void CTtuTool::SetLevel(DWORD level) { m_dwTraceLevel = level; }

DWORD CTtuTool::GetLevel() const { return m_dwTraceLevel; }

void CTtuTool::Trace(DWORD level, const char* traceClass, const char* component, const char* kind,
                     const char* function, const char* message) {
  // Lower numbers are more important: with the level at 1, messages of level 0 and 1 are written
  // and level 2 is dropped. Level 0 always passes, as the type is unsigned.
  if (level <= m_dwTraceLevel) WriteTraceLine(traceClass, component, kind, function, message);
}

void CTtuTool::WriteSpVersion(const char* name, const char* version) {
  WriteWithRetries(*this, name, kSpVersionKey, version);
}

void CTtuTool::WriteEpVersion(const char* name, const char* version) {
  WriteWithRetries(*this, name, kEpVersionKey, version);
}

void CTtuTool::SetErrorCode(const char* name, const char* part1, const char* part2, const char* part3,
                            const char* part4) {
  // Built on this call's own stack: two threads may report at once.
  char code[kErrorCodeBytes] = {};
  // A null part counts as empty, because passing null to %s is undefined.
  auto part = [](const char* text) { return text != nullptr ? text : ""; };
  // Parts "12", "345", "6" and "7" give "1234567"; anything beyond nine characters is cut.
  std::snprintf(code, sizeof(code), "%s%s%s%s", part(part1), part(part2), part(part3), part(part4));
  WriteWithRetries(*this, name, kErrorCodeKey, code);
}

// The buffer must hold kTtuRegTextBytes bytes, the size RegReadString assumes.
BOOL CTtuTool::ReadOperatorSwitch(char* buffer) { return RegReadString(0, "OperatorSwitch", kSiuKey, buffer); }

BOOL CTtuTool::RegWriteString(int root, const char* name, const char* key, const char* text) {
  const std::wstring valueName = ToWide(name);
  const std::wstring value = ToWide(text);
  return WithKey(root, key, [&](const os::RegKey& k) { return k.SetString(valueName, value) == os::RegStatus::Ok; });
}

BOOL CTtuTool::RegWriteDword(int root, const char* name, const char* key, DWORD value) {
  const std::wstring valueName = ToWide(name);
  return WithKey(root, key, [&](const os::RegKey& k) { return k.SetDword(valueName, value) == os::RegStatus::Ok; });
}

BOOL CTtuTool::RegReadString(int root, const char* name, const char* key, char* buffer) {
  if (buffer == nullptr) return 0;
  const std::wstring valueName = ToWide(name);
  std::wstring value;
  BOOL read = WithKey(root, key, [&](const os::RegKey& k) {
    // A value over 255 characters counts as a failed attempt, so the read ends with 0 instead of a
    // cut text.
    return k.GetString(valueName, value) == os::RegStatus::Ok && value.size() <= kMaxChars;
  });
  // On failure the caller's buffer keeps what it held.
  if (read == 0) return 0;
  // At most kTtuRegTextBytes bytes with the terminator: cut longer values.
  std::wstring fitting = value.substr(0, kTtuRegTextBytes - 1);
  os::WideToAnsi(buffer, kTtuRegTextBytes, fitting);
  return 1;
}

BOOL CTtuTool::RegReadDword(int root, const char* name, const char* key, DWORD* value) {
  if (value == nullptr) return 0;
  const std::wstring valueName = ToWide(name);
  // Read into a local first, so a failed read leaves the caller's value unchanged.
  DWORD read = 0;
  if (WithKey(root, key, [&](const os::RegKey& k) { return k.GetDword(valueName, read) == os::RegStatus::Ok; }) == 0) {
    return 0;
  }
  *value = read;
  return 1;
}
