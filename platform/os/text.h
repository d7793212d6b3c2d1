#pragma once
// Text conversion between the system's three encodings.
//
// Wide text is std::wstring (wchar_t is 4 bytes here). "ANSI" text is
// ISO-8859-1: a wide character above 0xFF has no ANSI form and becomes '?'.
// UTF-8 is used only where text leaves the system in JSON messages.
//
// All functions are pure and thread-safe.
#include <cstddef>
#include <string>
#include <string_view>

namespace os {

// Wide to ANSI; unmappable characters become '?'.
std::string WideToAnsi(std::wstring_view wide);

// Wide to ANSI into a byte buffer of `size` bytes. Writes at most `size` bytes:
// the text and a terminating zero when both fit, otherwise the first `size`
// bytes of the text and NO terminator. Returns the number of text bytes
// written (without terminator). Readers of such a buffer must bound their
// read by its size.
std::size_t WideToAnsi(char* dest, std::size_t size, std::wstring_view wide);

// Appends `wide` converted to ANSI, as WideToAnsi converts it, to `out`.
void AppendAnsi(std::string& out, std::wstring_view wide);

// Appends the last `width` decimal digits of `value` (not negative), with
// leading zeros: (7, 3) appends "007". For time stamps.
void AppendZeroPadded(std::string& out, int value, int width);

// ANSI to wide (every byte maps to the code point of the same value).
std::wstring AnsiToWide(std::string_view ansi);

// Bounded length of a possibly unterminated byte text.
std::size_t BoundedLength(const char* text, std::size_t size);

// UTF-8 <-> wide, for the JSON boundary. Invalid UTF-8 sequences become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);
std::wstring Utf8ToWide(std::string_view utf8);

// ASCII case-insensitive comparison and lower-casing (registry names, file
// patterns).
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
std::wstring ToLowerAscii(std::wstring_view text);

}  // namespace os
