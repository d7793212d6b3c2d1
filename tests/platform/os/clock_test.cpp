/*
 * Checks the time scale, the pauses it shortens and the local calendar time. The scale is state of
 * the whole process, so the environment cases each run in a child, while the pause test sets it
 * directly and ends with it at 1.0.
 */
#include "os/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

TEST(ClockTest, TimeScaleIsReadFromTheEnvironmentAndClamped) {
  // The "threadsafe" style runs the test binary anew for each child, so no scale already read by
  // the parent is inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* text;
    double scale;
  };
  // Values are held between 0.001 and 1, so "7" gives 1.0 and "-2" gives 0.001. Text that is no
  // number, or empty, counts as 1.0.
  const Case cases[] = {{"0.05", 0.05}, {"1", 1.0}, {"7", 1.0}, {"0", 0.001}, {"-2", 0.001}, {"fast", 1.0}, {"", 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case runs in a fresh process: the scale is read once per process.
    EXPECT_EXIT(
        {
          setenv("ATM_TIME_SCALE", c.text, 1);
          std::exit(std::fabs(os::TimeScale() - c.scale) < 1e-9 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST(ClockTest, PauseIsShortenedByTheScaleAndSleepRealIsNot) {
  os::SetTimeScaleForTesting(0.01);
  EXPECT_EQ(os::ScaledMs(2000), 20u);
  EXPECT_EQ(os::ScaledMs(1), 1u);  // never rounds a real pause down to nothing
  EXPECT_EQ(os::ScaledMs(0), 0u);

  std::uint64_t start = os::NowMs();
  os::Pause(3000);
  // At 0.01 the pause should take about 30 ms. The wide limit allows for a busy machine and is
  // still well under the unscaled 3000.
  EXPECT_LT(os::NowMs() - start, 1500u);

  start = os::NowMs();
  os::SleepReal(60);
  EXPECT_GE(os::NowMs() - start, 59u);

  os::SetTimeScaleForTesting(50.0);
  EXPECT_EQ(os::TimeScale(), 1.0);
  EXPECT_EQ(os::ScaledMs(200), 200u);
}

TEST(ClockTest, LocalNowAgreesWithTheSystemClock) {
  const os::LocalTime now = os::LocalNow();
  std::tm asTm{};
  asTm.tm_year = now.year - 1900;
  asTm.tm_mon = now.month - 1;
  asTm.tm_mday = now.day;
  asTm.tm_hour = now.hour;
  asTm.tm_min = now.minute;
  asTm.tm_sec = now.second;
  // With -1 mktime itself works out whether daylight saving time applies.
  asTm.tm_isdst = -1;
  EXPECT_LE(std::llabs(static_cast<long long>(std::mktime(&asTm) - std::time(nullptr))), 2);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
}

}  // namespace
