#include "CTool.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "os/clock.h"
#include "os/device_root.h"
#include "trace_log.h"

CTool* g_pTool = nullptr;
std::atomic<int> g_nStatusMark{1};

namespace {

constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\ATM\\DEVINFO\\IDC";
constexpr WORD kAlwaysFlaggedLevel = 65535;
constexpr int kMessageBufferBytes = 4096;

}  // namespace

CTool::CTool() {
  trace_log::Close();

  wchar_t path[260] = {};
  GetRegString(0, L"LogFilePath", kSettingsKey, path, 518, 0);
  if (path[0] == L'\0') return;

  std::filesystem::path file;
  if (!os::MapPath(std::wstring_view(path), file)) return;
  trace_log::Open(file);
}

CTool::~CTool() { trace_log::Close(); }

void CTool::SetTraceLevel(DWORD level) { m_dwTraceLevel.store(level, std::memory_order_relaxed); }

DWORD CTool::GetTraceLevel() const { return m_dwTraceLevel.load(std::memory_order_relaxed); }

bool CTool::WouldTrace(WORD level) const {
  return trace_log::IsOpen() && GetTraceLevel() >= static_cast<DWORD>(level);
}

void CTool::WriteTraceText(WORD level, const char* kind, const char* function,
                           const std::wstring& message) {
  if (!WouldTrace(level)) return;

  // The message is cut to 4095 bytes so the buffer always ends in a zero.
  char text[kMessageBufferBytes] = {};
  WideToAnsi(text, message, kMessageBufferBytes - 1);

  const os::LocalTime now = os::LocalNow();
  char stamp[256] = {};
  std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d:%03d]", now.hour, now.minute, now.second,
                now.millisecond);

  const DWORD traceLevel = GetTraceLevel();
  int flag = 0;
  if (level == kAlwaysFlaggedLevel) {
    flag = 1;
  } else if (traceLevel >= level && g_nStatusMark.load(std::memory_order_relaxed) == 1) {
    flag = 1;
  }

  char head[64] = {};
  std::snprintf(head, sizeof head, "(%d)[%d]  IDC  SP  ", static_cast<int>(level), flag);

  std::string line;
  line.reserve(std::strlen(text) + 128);
  line.append(stamp).append(head);
  line.append(kind != nullptr ? kind : "").append("  ");
  line.append(function != nullptr ? function : "").append("  ");
  line.append(text).append("\r\n");
  trace_log::WriteLine(line);
}
