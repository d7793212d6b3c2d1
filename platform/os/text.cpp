// Text conversion between wide, ANSI (ISO-8859-1) and UTF-8.
#include "os/text.h"

#include <cstdint>
#include <cstring>

namespace os {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Going through an unsigned type sends negative wchar_t values to '?' as well, since they become
// large codes.
char ToAnsiChar(wchar_t c) {
  const auto code = static_cast<std::uint32_t>(c);
  return code <= 0xFF ? static_cast<char>(static_cast<unsigned char>(code)) : '?';
}

wchar_t ToLowerAsciiChar(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

// Does no range check of its own, so callers pass only valid code points. U+00E9 takes the
// two-byte branch and gives C3 A9; U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Surrogates D800 to DFFF are refused because UTF-8 may not encode them.
bool IsValidCodePoint(std::uint32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

}  // namespace

std::string WideToAnsi(std::wstring_view wide) {
  std::string out;
  AppendAnsi(out, wide);
  return out;
}

// Grows the string once and writes in place, one byte per wide character, keeping the text already
// there.
void AppendAnsi(std::string& out, std::wstring_view wide) {
  const std::size_t start = out.size();
  out.resize(start + wide.size());
  char* dest = out.data() + start;
  for (wchar_t c : wide) *dest++ = ToAnsiChar(c);
}

// Fills a fixed-size field and ends it with NUL only if there is room. With size 4, "AB" writes a
// NUL at index 2 and returns 2, while "ABCDE" writes "ABCD" with no NUL and returns 4.
std::size_t WideToAnsi(char* dest, std::size_t size, std::wstring_view wide) {
  if (dest == nullptr || size == 0) return 0;
  const std::size_t count = wide.size() < size ? wide.size() : size;
  for (std::size_t i = 0; i < count; ++i) dest[i] = ToAnsiChar(wide[i]);
  if (count < size) dest[count] = '\0';
  return count;
}

// Digits are filled from the right, so 7 at width 3 gives "007" and 1234 at width 3 keeps only
// "234". A width outside 1 to 16 appends nothing.
void AppendZeroPadded(std::string& out, int value, int width) {
  char digits[16];
  if (width <= 0 || width > static_cast<int>(sizeof digits)) return;
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

std::wstring AnsiToWide(std::string_view ansi) {
  std::wstring out;
  out.reserve(ansi.size());
  // The unsigned char step prevents sign extension where char is signed: byte E9 must become 00E9,
  // not a negative value.
  for (char c : ansi) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

// Never reads past size bytes, so it suits fields that WideToAnsi filled to the end without a NUL.
std::size_t BoundedLength(const char* text, std::size_t size) {
  if (text == nullptr) return 0;
  const void* end = std::memchr(text, 0, size);
  return end == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(end) - text);
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) {
    const auto cp = static_cast<std::uint32_t>(c);
    AppendUtf8(out, IsValidCodePoint(cp) ? cp : kReplacement);
  }
  return out;
}

// Decodes one sequence per pass and never fails: malformed input turns into replacement
// characters. The lead byte sets how many bytes must follow and the smallest value that length may
// carry.
std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t extra;
    std::uint32_t cp;
    std::uint32_t minimum;
    if (lead < 0x80) {
      out += static_cast<wchar_t>(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t taken = 1;
    bool ok = true;
    for (; taken <= extra; ++taken) {
      // A sequence cut off by the end of the input stops here with taken equal to the bytes left,
      // so the loop then ends exactly at the end.
      if (i + taken >= utf8.size()) { ok = false; break; }
      const auto next = static_cast<unsigned char>(utf8[i + taken]);
      if ((next & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80, and becomes one
    // replacement.
    if (ok && cp >= minimum && IsValidCodePoint(cp)) {
      out += static_cast<wchar_t>(cp);
      i += extra + 1;
    } else {
      // One replacement for the maximal invalid prefix; resume at the first
      // byte that did not continue the sequence.
      out += kReplacement;
      // A complete sequence with a refused value is skipped whole, as with ED A0 80, which decodes
      // to D800. In E2 82 41 the third byte breaks off with taken at 2, so 41 is still read as
      // "A".
      i += ok ? extra + 1 : taken;
    }
  }
  return out;
}

// Folds only A to Z, so accented letters must match exactly.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAsciiChar(a[i]) != ToLowerAsciiChar(b[i])) return false;
  }
  return true;
}

std::wstring ToLowerAscii(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = ToLowerAsciiChar(c);
  return out;
}

}  // namespace os
