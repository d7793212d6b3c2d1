#pragma once
// The NVRAM items the reset utility reads and writes, addressed by group and
// number.
#include <string>

struct NvramItemId {
  int group;
  int number;
};

// Master password: area 3, offset 384, 10 bytes of zero-padded ANSI text.
inline constexpr NvramItemId kMasterPasswordItem{4, 1059};
// Key sequence: area 8, offset 1302, 42 bytes of zero-padded ANSI text.
inline constexpr NvramItemId kKeySequenceItem{22, 6593};

// Reads an item as text: the bytes up to the first zero, at most the item's
// size. Only the master password item is readable; any other item, or an
// area that cannot be mapped, gives an empty string. Main thread only.
std::wstring ReadNvramItem(int group, int number);

// Zeroes the item's bytes and writes `text` there as ANSI, cut to the item's
// size (no terminator when it fills the item). Maps and releases areas 3 and
// 8 whatever the item. Returns 1 when the item was written; 0 for an unknown
// item, and when either area cannot be mapped (nothing is written then: the
// reset writes both items or none). Main thread only.
int WriteNvramItem(int group, int number, const std::wstring& text);
