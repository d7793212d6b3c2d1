/*
 * Builds each trace line in a per-thread buffer and hands it to trace_log as one finished piece. A
 * writer first asks WouldTrace, then BeginLine lays down the prefix, the message is appended as
 * ANSI text, and EndLine trims it and sends it on. The file is opened at construction from a path
 * in the registry. The trace level and the status mark are relaxed atomics, so reading them takes
 * no lock.
 */
#include "CTool.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "os/clock.h"
#include "os/device_root.h"
#include "os/text.h"
#include "trace_log.h"

CTool* g_pTool = nullptr;
std::atomic<int> g_nStatusMark{1};

namespace {

constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\ATM\\DEVINFO\\IDC";
constexpr WORD kAlwaysFlaggedLevel = 65535;
constexpr std::size_t kMessageBufferBytes = 4096;

void AppendNumber(std::string& out, unsigned value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// "[hh:mm:ss:" of the time stamp, formatted once a second per thread.
const std::string& SecondStamp(const os::LocalTime& now) {
  // No real time has fields of -1, so the first call on each thread formats the stamp.
  thread_local os::LocalTime second{-1, -1, -1, -1, -1, -1, -1};
  thread_local std::string stamp;
  if (!os::SameSecond(now, second)) {
    second = now;
    char text[32];
    std::snprintf(text, sizeof text, "[%02d:%02d:%02d:", now.hour, now.minute, now.second);
    stamp = text;
  }
  return stamp;
}

}  // namespace

CTool::CTool() {
  trace_log::Close();

  wchar_t path[260] = {};
  // 518 bytes count as 259 two-byte slots, so a path of up to 258 characters plus its terminator
  // fits the array. A failed read leaves it zeroed, which the next check treats as no path.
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
  std::string& line = BeginLine(level, kind, function);
  const std::size_t messageStart = line.size();
  os::AppendAnsi(line, message);
  EndLine(line, messageStart);
}

std::string& CTool::BeginLine(WORD level, const char* kind, const char* function) const {
  // The caller gets a reference to this thread's one buffer, so a line must be finished with
  // EndLine before the same thread begins another.
  thread_local std::string line;
  line.clear();

  const os::LocalTime now = os::LocalNow();
  line.append(SecondStamp(now));
  os::AppendZeroPadded(line, now.millisecond, 3);
  line += "](";
  AppendNumber(line, level);
  line += ")[";

  int flag = 0;
  // Level 65535 is flagged whatever the status mark; a level 3 line shows 1 only while the mark is
  // 1, otherwise 0.
  if (level == kAlwaysFlaggedLevel) {
    flag = 1;
  } else if (GetTraceLevel() >= level && g_nStatusMark.load(std::memory_order_relaxed) == 1) {
    flag = 1;
  }
  line += static_cast<char>('0' + flag);
  line += "]  IDC  SP  ";
  line.append(kind != nullptr ? kind : "").append("  ");
  line.append(function != nullptr ? function : "").append("  ");
  return line;
}

void CTool::EndLine(std::string& line, std::size_t messageStart) {
  // The message ends at its first zero byte and is cut to 4095 bytes, as if
  // it went through a zeroed 4096-byte buffer.
  std::size_t end = std::min(line.size(), messageStart + kMessageBufferBytes - 1);
  const void* zero = std::memchr(line.data() + messageStart, '\0', end - messageStart);
  if (zero != nullptr) end = static_cast<std::size_t>(static_cast<const char*>(zero) - line.data());
  line.resize(end);
  line += "\r\n";
  trace_log::WriteLine(line);
}
