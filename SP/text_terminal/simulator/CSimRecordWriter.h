#pragma once
// Writes display records into the mapped shared block; the caller then sends
// the simulator the matching message. Has no state of its own.
//
// Threads: the display part has one writer (the command thread). The input
// part is also touched by the window procedure's thread, so ZeroBlock clears
// it byte by byte with atomic stores. A null view is ignored: nothing is
// ever written through a block that is not mapped.
#include "os/types.h"

class CSimRecordWriter {
 public:
  // The longest narrow text a text record holds (the field keeps its NUL).
  static constexpr DWORD kMaxTextBytes = 1023;

  enum BlockPart { kWholeBlock = 0, kInputPart = 2 };

  // Text record at (x, y): `text` converted to narrow text. A text whose
  // narrow form is longer than kMaxTextBytes is cut there, and `count` to the
  // characters kept.
  void PutText(void* view, LONG x, LONG y, DWORD attributes, const wchar_t* text, DWORD count);
  // Clear-area record.
  void PutClearArea(void* view, LONG x, LONG y, DWORD width, DWORD height);
  // Clear-all record of width x height at (0, 0).
  void PutClearAll(void* view, DWORD width, DWORD height);
  // kWholeBlock zeroes all bytes, kInputPart the key count and key codes.
  void ZeroBlock(void* view, int part);
};
