/*
 * Polls a condition against a steady clock, and counts the separate occurrences of a text.
 */
#include "polling.h"

#include <chrono>
#include <thread>

namespace testing_support {

bool WaitUntil(const std::function<bool()>& condition, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Catches a condition that came true during the last sleep.
  return condition();
}

std::size_t CountOf(const std::string& text, const std::string& needle) {
  // An empty needle would match everywhere and never move the search on.
  if (needle.empty()) return 0;
  std::size_t count = 0;
  // Continues behind each match, so "aaa" holds "aa" once.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace testing_support
