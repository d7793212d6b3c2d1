#pragma once
// Reader firmware versions: the first 8 characters of a version text (a part
// number and revision such as "3898-02A"), compared ordinally. Pure;
// thread-safe.
#include <string>
#include <string_view>

namespace veldrix {

inline constexpr std::size_t kFirmwareVersionLength = 8;

// The version a firmware file name carries: the 8 characters in front of its
// last "." (or the first 8 when it has no "."). False when the name has fewer
// than 8 characters there: such a file has no version.
bool FirmwareFileVersion(std::wstring_view fileName, std::wstring& version);

// <0, 0, >0 as `a` sorts before, equal to or after `b` over their first 8
// characters (a shorter text sorts first).
int CompareFirmwareVersions(std::wstring_view a, std::wstring_view b);

}  // namespace veldrix
