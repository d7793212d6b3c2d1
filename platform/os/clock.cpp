// Wall-clock time, the monotonic clock and the product's scaled pauses.
#include "os/clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace os {

namespace {

constexpr double kMinScale = 0.001;
constexpr double kMaxScale = 1.0;

double Clamp(double scale) {
  if (!std::isfinite(scale)) return kMaxScale;
  return std::clamp(scale, kMinScale, kMaxScale);
}

double ScaleFromEnvironment() {
  const char* text = std::getenv("ATM_TIME_SCALE");
  if (text == nullptr || *text == '\0') return kMaxScale;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0') return kMaxScale;  // not a number: real time
  return Clamp(value);
}

std::atomic<double> g_scale{kMaxScale};
std::once_flag g_scaleOnce;

void LoadScaleOnce() {
  std::call_once(g_scaleOnce, [] { g_scale.store(ScaleFromEnvironment()); });
}

}  // namespace

LocalTime LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Breaking the time down into local time is the costly part, and its result
  // changes once a second (zone offsets change on whole seconds too): each
  // thread keeps the last second it broke down.
  thread_local time_t lastSecond = -1;
  thread_local tm local{};
  if (now.tv_sec != lastSecond) {
    localtime_r(&now.tv_sec, &local);
    lastSecond = now.tv_sec;
  }
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min,         local.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

bool SameSecond(const LocalTime& a, const LocalTime& b) {
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day && a.month == b.month &&
         a.year == b.year;
}

std::uint64_t NowMs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

double TimeScale() {
  LoadScaleOnce();
  return g_scale.load();
}

void SetTimeScaleForTesting(double scale) {
  LoadScaleOnce();  // so a later first read does not overwrite the test's value
  g_scale.store(Clamp(scale));
}

DWORD ScaledMs(DWORD ms) {
  if (ms == 0) return 0;
  const double scaled = std::round(static_cast<double>(ms) * TimeScale());
  return scaled < 1.0 ? 1 : static_cast<DWORD>(scaled);
}

void Pause(DWORD ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  SleepReal(ScaledMs(ms));
}

void SleepReal(DWORD ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace os
