#pragma once
// One screen of a screen set: its title, its text lines and its buttons.
//
// A screen file is UTF-8 text, one directive per line ('#' starts a comment
// line, blank lines are skipped):
//   title Master password reset
//   text The master password of this machine is locked.
//   text                       (an empty text line)
//   button F2 RESET Reset the master password
// A button names the function key that presses it (F1..F8), the input name it
// gives and the label shown next to the key. A key may carry one button only.
#include <string>
#include <string_view>
#include <vector>

namespace vistra {

struct Button {
  int key = 0;             // 1..8 for F1..F8
  std::wstring inputName;  // handed to the program when pressed
  std::wstring label;      // shown next to the key
};

struct ScreenDefinition {
  std::wstring number;  // the screen's number as the program selects it
  std::wstring title;
  std::vector<std::wstring> lines;
  std::vector<Button> buttons;

  // The button on function key `key` (1..8), or null.
  const Button* ButtonOnKey(int key) const;
  // The button that gives `inputName` (exact match), or null.
  const Button* ButtonNamed(std::wstring_view inputName) const;
};

// Parses a screen file's text. False with "line N: ..." in `error` when a line
// is malformed; `out` is then unspecified.
bool ParseScreen(std::string_view text, ScreenDefinition& out, std::string& error);

// Number of a key name "F1".."F8" (exact, upper-case F), or 0.
int KeyNumber(std::wstring_view keyName);
// "F1".."F8" for 1..8.
std::wstring KeyName(int key);

// True for a name that may become part of a file name: 1 to 64 characters of
// A-Z, a-z, 0-9, '_' and '-'. Screen numbers and set names coming from the
// program are checked with this before any file is touched.
bool IsPlainName(std::wstring_view name);

}  // namespace vistra
