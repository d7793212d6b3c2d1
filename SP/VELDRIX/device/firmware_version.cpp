/*
 * Extracts and compares fixed-length firmware versions, so that a file name and a reader's reply
 * can be ordered by the same rule.
 */
#include "firmware_version.h"

#include <algorithm>

namespace veldrix {

bool FirmwareFileVersion(std::wstring_view fileName, std::wstring& version) {
  const std::size_t dot = fileName.rfind(L'.');
  std::wstring_view field;
  // In "X3898-02A.bin" the dot is at 9, so the field starts at 1. A dot before position 8 leaves
  // it empty, and version stays unchanged.
  if (dot == std::wstring_view::npos) {
    field = fileName.substr(0, std::min(fileName.size(), kFirmwareVersionLength));
  } else if (dot >= kFirmwareVersionLength) {
    field = fileName.substr(dot - kFirmwareVersionLength, kFirmwareVersionLength);
  }
  if (field.size() < kFirmwareVersionLength) return false;
  version.assign(field);
  return true;
}

int CompareFirmwareVersions(std::wstring_view a, std::wstring_view b) {
  return a.substr(0, std::min(a.size(), kFirmwareVersionLength))
      .compare(b.substr(0, std::min(b.size(), kFirmwareVersionLength)));
}

}  // namespace veldrix
