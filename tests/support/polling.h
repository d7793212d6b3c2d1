#pragma once
// Waiting for what another process does, in real time, and counting what it
// wrote. Shared by the end-to-end fixtures.
#include <cstddef>
#include <functional>
#include <string>

namespace testing_support {

// Polls `condition` every 20 ms until it holds or `waitMs` real milliseconds
// pass; it is asked once more at the deadline. True when it held.
bool WaitUntil(const std::function<bool()>& condition, int waitMs = 15000);

// How often `needle` occurs in `text`, without overlaps.
std::size_t CountOf(const std::string& text, const std::string& needle);

}  // namespace testing_support
