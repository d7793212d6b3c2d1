#pragma once
// File operations on machine paths (mapped into the device root, see
// device_root.h). Thread-safe.
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Matches a file name against a pattern with '*' and '?', ASCII
// case-insensitively, as the original platform does: "*.*" also matches a
// name without a dot.
bool MatchFilePattern(std::wstring_view pattern, std::wstring_view name);

// Searches the folder part of `machinePattern` ("\ATM\Firm\*3898-*.*") for
// regular files whose names match the last part. Returns the matching names
// (not paths) sorted by name; false when the folder does not exist or the
// path is refused.
bool FindFiles(std::wstring_view machinePattern, std::vector<std::wstring>& names);

// Deletes a file; false when it does not exist or cannot be deleted.
bool DeleteMachineFile(std::wstring_view machinePath);

// True when a regular file exists at the machine path.
bool MachineFileExists(std::wstring_view machinePath);

}  // namespace os
