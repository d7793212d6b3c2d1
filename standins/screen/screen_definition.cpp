/*
 * Turns the text of a screen file into a ScreenDefinition and provides the key and name checks
 * that go with it. ParseScreen walks the text line by line, takes the first word as the directive
 * and hands button lines to ParseButton, whose problem text it prefixes with the line number.
 * Parsing stops at the first bad line. Lines and buttons are appended to `out`, so the caller
 * passes in an empty definition.
 */
#include "screen_definition.h"

#include "os/text.h"

namespace vistra {
namespace {

constexpr std::size_t kMaxNameLength = 64;

std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// Splits off the first space-separated word; `rest` gets the remainder with
// leading blanks removed.
std::string_view NextWord(std::string_view text, std::string_view& rest) {
  // Without a blank, end is npos and the whole text is the word. "F2 RESET Reset it" gives "F2"
  // and leaves "RESET Reset it" in rest.
  std::size_t end = text.find_first_of(" \t");
  std::string_view word = text.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : TrimLine(text.substr(end));
  return word;
}

bool ParseButton(std::string_view args, ScreenDefinition& out, std::string& problem) {
  std::string_view rest;
  std::string_view keyWord = NextWord(args, rest);
  // A button line without arguments arrives as an empty word, for which KeyNumber also returns 0.
  int key = KeyNumber(os::Utf8ToWide(keyWord));
  if (key == 0) {
    problem = "button key must be F1..F8, not '" + std::string(keyWord) + "'";
    return false;
  }
  std::string_view label;
  std::string_view name = NextWord(rest, label);
  if (name.empty()) {
    problem = "button needs an input name";
    return false;
  }
  // ButtonOnKey returns the first match, so a second button on the same key could never be
  // pressed.
  if (out.ButtonOnKey(key) != nullptr) {
    problem = "key " + std::string(keyWord) + " already has a button";
    return false;
  }
  out.buttons.push_back(Button{key, os::Utf8ToWide(name), os::Utf8ToWide(label)});
  return true;
}

}  // namespace

// The pointer leads into `buttons`, so it is valid only until that vector changes or the
// definition is destroyed or assigned.
const Button* ScreenDefinition::ButtonOnKey(int key) const {
  for (const auto& button : buttons) {
    if (button.key == key) return &button;
  }
  return nullptr;
}

const Button* ScreenDefinition::ButtonNamed(std::wstring_view inputName) const {
  for (const auto& button : buttons) {
    if (button.inputName == inputName) return &button;
  }
  return nullptr;
}

bool ParseScreen(std::string_view text, ScreenDefinition& out, std::string& error) {
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    std::size_t end = text.find('\n');
    std::string_view line = TrimLine(text.substr(0, end));
    // A last line without a newline is still parsed; text then becomes empty and ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;

    std::string_view args;
    std::string_view directive = NextWord(line, args);
    std::string problem;
    if (directive == "title") {
      // A repeated title replaces the earlier one, while text lines add up.
      out.title = os::Utf8ToWide(args);
    } else if (directive == "text") {
      out.lines.push_back(os::Utf8ToWide(args));
    } else if (directive == "button") {
      if (!ParseButton(args, out, problem)) {
        error = "line " + std::to_string(lineNumber) + ": " + problem;
        return false;
      }
    } else {
      error = "line " + std::to_string(lineNumber) + ": unknown directive '" + std::string(directive) + "'";
      return false;
    }
  }
  return true;
}

int KeyNumber(std::wstring_view keyName) {
  if (keyName.size() == 2 && keyName[0] == L'F' && keyName[1] >= L'1' && keyName[1] <= L'8') {
    // The digit characters are consecutive, so L'2' - L'0' gives 2.
    return keyName[1] - L'0';
  }
  return 0;
}

std::wstring KeyName(int key) { return L"F" + std::to_wstring(key); }

// Dots, slashes and backslashes do not pass, so a name joined to a folder cannot lead out of it.
bool IsPlainName(std::wstring_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (wchar_t c : name) {
    bool plain = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_' ||
                 c == L'-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace vistra
