// Version texts of the trace object: service and reader firmware versions in
// NVRAM area 5, the reader library's version in the registry.
#include "CTool.h"
#include "board_binding.h"

namespace {

constexpr DWORD kServiceVersionOffset = 754;
constexpr DWORD kFirmwareVersionOffset = 898;
constexpr int kVersionFieldBytes = 11;

}  // namespace

void CTool::WriteAreaVersion(const std::wstring& version, DWORD offset) {
  if (g_pNvramSysArea == nullptr) return;
  char field[kVersionFieldBytes] = {};
  WideToAnsi(field, version, kVersionFieldBytes - 1);
  g_PX7100DLL.NvramCopy(static_cast<BYTE*>(g_pNvramSysArea) + offset, field, kVersionFieldBytes);
}

void CTool::WriteSPVersion(const std::wstring& version) { WriteAreaVersion(version, kServiceVersionOffset); }

void CTool::WriteEPVersion(const std::wstring& version) { WriteAreaVersion(version, kFirmwareVersionOffset); }

void CTool::WriteComDllVersion(const std::wstring& version) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (SetRegString(0, L"ComDLL", L"SOFTWARE\\ATM\\DEVINFO\\IDC", version.c_str(), 1)) return;
  }
}
