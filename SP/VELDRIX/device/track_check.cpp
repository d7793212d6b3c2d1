/*
 * Reduces three track lengths to the text of the first finding, testing in a fixed order: all
 * tracks empty, then the selected tracks empty, then a selected track over its capacity.
 */
#include "track_check.h"

namespace veldrix {

std::wstring FindTrackDataFault(WORD mask, WORD length1, WORD length2, WORD length3) {
  if (length1 == 0 && length2 == 0 && length3 == 0) return L" All Track 1/2/3 is Empty! ";

  // Emptiness by the exact mask; mask 7 and other masks only have the
  // all-empty test above.
  switch (mask) {
    // Lengths 0, 0, 20 are reported here, but 0, 30, 20 pass: one filled track of the pair is
    // enough.
    case 3:
      if (length1 == 0 && length2 == 0) return L" Track 1/2 is Empty! ";
      break;
    case 5:
      if (length1 == 0 && length3 == 0) return L" Track 1/3 is Empty! ";
      break;
    case 6:
      if (length2 == 0 && length3 == 0) return L" Track 2/3 is Empty! ";
      break;
    case 1:
      if (length1 == 0) return L" Track 1 is Empty! ";
      break;
    case 2:
      if (length2 == 0) return L" Track 2 is Empty! ";
      break;
    case 4:
      if (length3 == 0) return L" Track 3 is Empty! ";
      break;
    default:
      break;
  }

  if ((mask & 0x0001) && length1 > kTrackCheckCapacity[0]) return L" Track 1 Data is too long! ";
  // With bit 0x0002 set, 37 bytes pass and 38 are reported.
  if ((mask & 0x0002) && length2 > kTrackCheckCapacity[1]) return L" Track 2 Data is too long! ";
  if ((mask & 0x0004) && length3 > kTrackCheckCapacity[2]) return L" Track 3 Data is too long! ";
  return L"";
}

}  // namespace veldrix
