#pragma once
// The record of what the screen control showed and took: devices/screen.log
// of the device root, appended to, never truncated. Each entry is one write,
// so entries from several threads or processes never interleave.
//
//   screen 100                  a screen was shown, followed by its content:
//     | Master password reset     title and text lines
//     [F2] RESET  Reset ...       buttons with key, input name and label
//   screen 999 (missing: ...)   a screen that could not be loaded
//   key F2 -> RESET             a function key pressed a button
//   key F5 (no button)          a function key with no button on the screen
//   input RESET                 a queued input taken by the shown screen
//   input FOO (not on screen 100)  a queued input the screen does not offer
#include <string>
#include <string_view>

#include "screen_definition.h"

namespace vistra {

// Appends a screen that was shown.
void LogScreen(const ScreenDefinition& shown);
// Appends a screen that could not be shown, with the reason.
void LogMissingScreen(std::wstring_view number, std::string_view reason);
// Appends one event line (no line end needed).
void LogEvent(std::wstring_view line);

}  // namespace vistra
