#pragma once
// Time: local wall-clock time, a monotonic clock, and the product's pauses.
//
// The product's own pauses (sleeps, poll periods, retry pauses) go through
// Pause(), which the environment variable ATM_TIME_SCALE shortens (0.05 makes
// them 20 times shorter; default 1, real time; values are clamped to
// [0.001, 1]). A wait whose purpose is to let another process or a person act
// (a timed send to another program's window, waiting for a window to appear,
// a client's command time-out) must use real time: SleepReal() or NowMs().
//
// Thread-safe.
#include <cstdint>

#include "os/types.h"

namespace os {

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};

LocalTime LocalNow();

// True when both times fall in the same second of the same day: writers that
// format the part of a time stamp up to the second keep it for that long.
bool SameSecond(const LocalTime& a, const LocalTime& b);

// Monotonic milliseconds since an arbitrary start, real time.
std::uint64_t NowMs();

// The time scale in force (read once from ATM_TIME_SCALE, or set by a test).
double TimeScale();
void SetTimeScaleForTesting(double scale);

// A product pause of `ms` milliseconds, scaled; Pause(0) yields.
void Pause(DWORD ms);

// `ms` after scaling (at least 1 when ms > 0).
DWORD ScaledMs(DWORD ms);

// A real sleep, never scaled.
void SleepReal(DWORD ms);

}  // namespace os
