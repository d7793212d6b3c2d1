// The card reader's registry settings, re-read at every connect. A missing or
// out-of-range value is replaced by its default with a trace; no setting
// stops the service.
#include <cwchar>

#include "CSorvekDrv.h"
#include "CTool.h"
#include "CVELDRIXDev.h"

namespace {

constexpr const char* kLabel = "CVELDRIXDev::_GetRegistrySetting()";
constexpr const wchar_t* kKey = L"SOFTWARE\\ATM\\DEVINFO\\IDC";

// Reads one DWORD; `value` is left at `missing` when the value cannot be read.
BOOL ReadDword(const wchar_t* name, DWORD missing, DWORD& value) {
  value = missing;
  DWORD read = 0;
  const BOOL ok = g_pTool->GetRegDword(0, name, kKey, &read, 0);
  if (ok) value = read;
  return ok;
}

// Reads one string into a zeroed buffer of `chars` wide characters; a text
// shorter than `minimum` is replaced by `replacement` with the error trace.
template <std::size_t chars>
void ReadString(const wchar_t* name, wchar_t (&buffer)[chars], std::size_t minimum, const wchar_t* replacement,
                const wchar_t* errorFormat) {
  std::wmemset(buffer, 0, chars);
  const BOOL read = g_pTool->GetRegString(0, name, kKey, buffer, DWORD(chars * 2), 0);
  buffer[chars - 1] = 0;
  if (std::wcslen(buffer) < minimum) {
    g_pTool->WriteTrace(0, "Error", kLabel, errorFormat, read, buffer);
    std::wcscpy(buffer, replacement);
  }
}

void Error(const wchar_t* format, BOOL read, DWORD value) {
  g_pTool->WriteTrace(0, "Error", kLabel, format, read, value);
}

// A DWORD that must be present and at most `highest`; otherwise it becomes
// `replacement` with the error trace.
DWORD CheckedDword(const wchar_t* name, const wchar_t* errorFormat, DWORD highest, DWORD replacement) {
  DWORD value = 0;
  const BOOL read = ReadDword(name, 0, value);
  if (read && value <= highest) return value;
  Error(errorFormat, read, value);
  return replacement;
}

// A DWORD that is 1 or else 0 with the error trace (missing included).
DWORD OnlyOne(const wchar_t* name, const wchar_t* errorFormat) {
  DWORD value = 0;
  const BOOL read = ReadDword(name, 0, value);
  if (value == 1) return 1;
  Error(errorFormat, read, value);
  return 0;
}

}  // namespace

void CVELDRIXDev::_GetRegistrySetting() {
  DWORD value = 0;
  BOOL read = 0;

  ReadString(L"PortNumber", m_tszComPortNum, 4, L"COM4", L"m_tszComPortNum Error (%d)[%s]");

  read = ReadDword(L"Baudrate", 0, value);
  if (value == 0) {
    Error(L"m_dwBaudrate Error (%d)[%d]", read, value);
    value = 9600;
  }
  m_dwBaudrate = value;

  read = ReadDword(L"AsyncInitialize", 0, value);
  if (!read) {
    g_pTool->WriteTrace(0, "Error", kLabel, L"m_dwAsyncInitialize nokey (%d)", 0);
  } else if (value != 0) {
    g_pTool->WriteTrace(0, "Error", kLabel, L"m_dwAsyncInitialize out of range (%d)", value);
    value = 1;
  }
  m_dwAsyncInitialize = value;

  ReadDword(L"UseLED", 0, value);
  m_dwUseLED = value != 0 ? 1 : 0;

  DWORD ledColor = 0;
  ReadDword(L"LedColor", 0x32, ledColor);
  if (ledColor < 0x31 || ledColor > 0x33) {
    g_pTool->WriteTrace(0, "Normal", kLabel, L"## LED Color is Not Avaliable :  Default LED_NONE ##");
    ledColor = 0x30;
  }
  DWORD lightSec = 0;
  ReadDword(L"LightSec", 0x34, lightSec);
  if (lightSec < 0x31 || lightSec > 0x35) {
    g_pTool->WriteTrace(0, "Normal", kLabel, L"## LED Light Sec is Not Avaliable :  Default NO_LIGHT ##");
    lightSec = 0x30;
  }
  {
    // The driver reads these under the lock while it builds LED commands.
    os::CriticalSectionLock lock(*g_csDevice);
    m_pDrv->m_dwLEDColor = ledColor;
    m_pDrv->m_dwLightSec = lightSec;
  }

  // A missing value takes the replacement, with the same trace as a value
  // out of range. Every error trace shows the read result and the value
  // read: 0 when there was nothing to read, as for Baudrate.
  m_dwChipPowerRet = CheckedDword(L"ChipPowerRet", L"m_dwChipPowerRet Error (%d)(%d)", 1, 0);
  m_dwEPDownloadOption = CheckedDword(L"EPDownloadOption", L"m_dwEPDownloadOption Error (%d)(%d)", 1, 0);
  m_dwEPDownloadRetryCount =
      CheckedDword(L"EPDownloadRetryCount", L"m_dwEPDownloadRetryCount Error (%d)(%d)", 10, 3);

  ReadString(L"EPDownloadDir", m_dwEPDownloadDir, 3, L"/ATM/", L"m_dwEPDownloadDir Error (%d)(%s)");

  m_dwEPDownloadDelete = OnlyOne(L"EPDownloadDelete", L"m_dwEPDownloadDelete Error (%d)(%d)");
  m_dwLatchOption = OnlyOne(L"LatchOption", L"LatchOption Error (%d)(%d)");
  m_dwStatusOKIfCardNotPresent = OnlyOne(L"StatusOKIfCardNotPresent", L"StatusOKIfCardNotPresent Error (%d)(%d)");

  auto option = [](const wchar_t* format, auto v) { g_pTool->WriteTrace(0, "Normal", kLabel, format, v); };
  g_pTool->WriteTrace(0, "Normal", kLabel, L"========== Current Registry Options Start ==========");
  option(L"# PortNumber  : %s", m_tszComPortNum);
  option(L"# Baudrate    : %d", DWORD(m_dwBaudrate));
  option(L"# AsyncInitialize: %d", DWORD(m_dwAsyncInitialize));
  option(L"# TraceLevel  : %d", m_dwTraceLevel);
  option(L"# UseLED      : %d", DWORD(m_dwUseLED));
  option(L"# LedColor    : %d", ledColor);
  option(L"# LightSec    : %d", lightSec);
  option(L"# ChipPowerRet: %d", DWORD(m_dwChipPowerRet));
  option(L"# EPDownloadOption: %d", DWORD(m_dwEPDownloadOption));
  option(L"# EPDownloadRetryCount: %d", DWORD(m_dwEPDownloadRetryCount));
  option(L"# EPDownloadDir: %s", m_dwEPDownloadDir);
  option(L"# EPDownloadDelete: %d", DWORD(m_dwEPDownloadDelete));
  option(L"# LatchOption: %d", DWORD(m_dwLatchOption));
  option(L"# StatusOKIfCardNotPresent: %d", DWORD(m_dwStatusOKIfCardNotPresent));
  g_pTool->WriteTrace(0, "Normal", kLabel, L"========== Current Registry Options End ==========");
}
