// The length checks ReadTrack applies to the tracks it read: mask and
// lengths in, the finding it traces out (and so -205), or none.
#include <gtest/gtest.h>

#include "track_check.h"

namespace {

struct TrackCase {
  WORD mask;
  WORD length1, length2, length3;
  const wchar_t* finding;  // empty: the tracks pass
};

const TrackCase kCases[] = {
    // Nothing on any track fails whatever was asked.
    {0x0007, 0, 0, 0, L" All Track 1/2/3 is Empty! "},
    {0x0002, 0, 0, 0, L" All Track 1/2/3 is Empty! "},
    // Emptiness by the exact mask.
    {0x0003, 0, 0, 40, L" Track 1/2 is Empty! "},
    {0x0005, 0, 20, 0, L" Track 1/3 is Empty! "},
    {0x0006, 30, 0, 0, L" Track 2/3 is Empty! "},
    {0x0001, 0, 20, 0, L" Track 1 is Empty! "},
    {0x0002, 30, 0, 0, L" Track 2 is Empty! "},
    {0x0004, 30, 20, 0, L" Track 3 is Empty! "},
    // One of two requested tracks present is enough; mask 7 has no
    // per-track emptiness test.
    {0x0003, 0, 37, 0, L""},
    {0x0007, 0, 0, 104, L""},
    // Capacities 76, 37 and 104: the bound passes, one more fails.
    {0x0001, 76, 0, 0, L""},
    {0x0001, 77, 0, 0, L" Track 1 Data is too long! "},
    {0x0002, 0, 38, 0, L" Track 2 Data is too long! "},
    {0x0004, 0, 0, 105, L" Track 3 Data is too long! "},
    // A length is only checked when its track is requested, and the first
    // over-long track in order wins.
    {0x0002, 200, 37, 0, L""},
    {0x0007, 77, 38, 105, L" Track 1 Data is too long! "},
    {0x0006, 77, 38, 105, L" Track 2 Data is too long! "},
};

TEST(TrackDataCheck, FindsEmptyAndOverlongTracksByMask) {
  for (const TrackCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " lengths " << c.length1 << "/" << c.length2 << "/"
                                    << c.length3);
    EXPECT_EQ(veldrix::FindTrackDataFault(c.mask, c.length1, c.length2, c.length3), std::wstring(c.finding));
  }
}

}  // namespace
