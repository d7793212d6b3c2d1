/*
 * Renders chip commands and answers as wide trace text by handing the bytes to the os log
 * formatter with a blank separator and widening the string it returns.
 */
#include "chip_trace.h"

#include "os/chip_log.h"

namespace veldrix {

namespace {

constexpr const char* kSeparator = " ";

// Widens char by char without a code page, which is enough for ASCII hex digits, blanks and '*'.
std::wstring Widen(const std::string& hex) { return std::wstring(hex.begin(), hex.end()); }

}  // namespace

std::wstring ChipCommandForTrace(const BYTE* bytes, std::size_t length) {
  return Widen(os::ChipCommandForLog(bytes, length, kSeparator));
}

std::wstring ChipAnswerForTrace(const BYTE* bytes, std::size_t length) {
  return Widen(os::ChipResponseForLog(bytes, length, kSeparator));
}

}  // namespace veldrix
