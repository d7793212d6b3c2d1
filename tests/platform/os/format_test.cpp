/*
 * Checks the printf-style formatter in its wide, narrow and appending forms. The first two tests
 * compare results with fixed texts. The last compares AppendFormatAnsi, and one FormatA call, with
 * the wide result converted to ANSI, so it shows only that the routes agree and leans on the wide
 * table for correct values.
 */
#include "os/format.h"

#include <gtest/gtest.h>

#include "os/text.h"
#include "os/types.h"

namespace {

// `got` is computed while the table is built, so every row has been formatted before the first
// comparison.
struct WideCase {
  const char* what;
  std::wstring got;
  std::wstring want;
};

TEST(FormatTest, WideFormatsMatchPrintfConventions) {
  // The precision in %8.8s must end the read after eight characters, as there is no terminator to
  // stop at.
  const char reply[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};  // no NUL
  const BYTE byte = 0x0A;
  const BYTE status = 0xAB;
  const SHORT minusOneShort = -1;
  const std::string narrow = "narrow";
  const std::wstring wide = L"wide";
  // The argument's type, not the format, decides how it is read: %s takes wide or narrow text, and
  // narrow byte E9 becomes U+00E9. Integers keep their own width, so -1 gives FFFF as a SHORT,
  // FFFFFFFF as an int and sixteen digits as a long long, even with a plain %x. A missing argument
  // prints nothing and a surplus one is ignored. The unknown %y is kept as text and uses up no
  // argument, so the 3 goes to %d. A null %p prints two zeros per pointer byte.
  const WideCase cases[] = {
      {"%s wide", os::Format(L"[%s]", wide), L"[wide]"},
      {"%s wide literal", os::Format(L"[%s]", L"lit"), L"[lit]"},
      {"%s narrow", os::Format(L"[%s]", narrow), L"[narrow]"},
      {"%s narrow literal", os::Format(L"[%s]", "lit"), L"[lit]"},
      {"%s narrow latin-1", os::Format(L"%s", "\xE9"), L"\u00E9"},
      {"%8.8s unterminated", os::Format(L"Start [%8.8s]", reply), L"Start [01234567]"},
      {"%8.8s short", os::Format(L"[%8.8s]", "abc"), L"[     abc]"},
      {"%-10s", os::Format(L"[%-10s]", L"abc"), L"[abc       ]"},
      {"%02X byte", os::Format(L"%02X", byte), L"0A"},
      {"%02xH", os::Format(L"%02xH", status), L"abH"},
      {"%X negative short", os::Format(L"%X", minusOneShort), L"FFFF"},
      {"%X word", os::Format(L"%X", static_cast<WORD>(0xFFFF)), L"FFFF"},
      {"%X negative int", os::Format(L"%X", -1), L"FFFFFFFF"},
      {"%x negative long long", os::Format(L"%x", -1LL), L"ffffffffffffffff"},
      {"%u negative int", os::Format(L"%u", -1), L"4294967295"},
      {"%d negative short", os::Format(L"%d", minusOneShort), L"-1"},
      {"%d dword", os::Format(L"%d", static_cast<DWORD>(9600)), L"9600"},
      {"%3d", os::Format(L"[%3d]", 7), L"[  7]"},
      {"%-4d|", os::Format(L"[%-4d]", 42), L"[42  ]"},
      {"%+d", os::Format(L"%+d", 5), L"+5"},
      {"%o", os::Format(L"%o", 8), L"10"},
      {"%#x", os::Format(L"%#x", 255), L"0xff"},
      {"%c%c", os::Format(L"%c%c", 'A', L'\u00E9'), L"A\u00E9"},
      {"%X%X of char values", os::Format(L"%X%X", static_cast<char>(0x0F), static_cast<char>(1)), L"F1"},
      {"%5.1f", os::Format(L"[%5.1f]", 3.14159), L"[  3.1]"},
      {"%g", os::Format(L"%g", 0.5), L"0.5"},
      {"length modifiers ignored", os::Format(L"%ld %lu %hd %lld %I64d", 1L, 2UL, 3, 4LL, 5), L"1 2 3 4 5"},
      {"%%", os::Format(L"100%% %d%%", 5), L"100% 5%"},
      {"missing args", os::Format(L"a=%d b=%s.", 1), L"a=1 b=."},
      {"surplus args", os::Format(L"%d", 1, 2, 3), L"1"},
      {"null text", os::Format(L"%s", static_cast<const char*>(nullptr)), L"(null)"},
      {"%p null", os::Format(L"%p", static_cast<const void*>(nullptr)), std::wstring(sizeof(void*) * 2, L'0')},
      {"unknown conversion kept", os::Format(L"%y %d", 3), L"%y 3"},
      {"bool", os::Format(L"%d", true), L"1"},
      {"hex pairs", os::Format(L"%02X %02X ", static_cast<BYTE>(0x3B), static_cast<BYTE>(0)), L"3B 00 "},
  };
  for (const WideCase& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Wide text is narrowed on the way out: U+00E9 and its like fit in one byte, while the euro sign
// has no place and becomes a question mark. Missing arguments again leave nothing, so "x%sy%dz"
// gives "xyz".
TEST(FormatTest, NarrowFormatTakesWideAndNarrowText) {
  struct Case {
    const char* what;
    std::string got;
    std::string want;
  };
  // The zero at index 4 ends the text, so the x characters behind it must not appear.
  const wchar_t name[8] = {L'C', L'O', L'M', L'4', 0, L'x', L'x', L'x'};
  const Case cases[] = {
      {"wide arg", os::FormatA("[%s]", std::wstring(L"wide")), "[wide]"},
      {"wide literal", os::FormatA("[%s]", L"lit"), "[lit]"},
      {"wide array stops at NUL", os::FormatA("[%s]", name), "[COM4]"},
      {"unmappable wide", os::FormatA("%s", L"\u20AC5"), "?5"},
      {"latin-1 kept both ways", os::FormatA("\xE9%s", "\xFC"), "\xE9\xFC"},
      {"narrow arg", os::FormatA("%s/%d", std::string("a"), 2), "a/2"},
      {"%-6s|", os::FormatA("%-6s|", "ab"), "ab    |"},
      {"%02X", os::FormatA("%02X", static_cast<BYTE>(7)), "07"},
      {"missing", os::FormatA("x%sy%dz"), "xyz"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// AppendFormatAnsi appends what Format gives, converted to ANSI.
template <typename... Args>
void ExpectAnsiOfWide(const char* what, std::wstring_view format, const Args&... args) {
  // The text already in `out` shows that the call appends and does not overwrite.
  std::string out = "kept|";
  os::AppendFormatAnsi(out, format, args...);
  // The arguments are taken by reference, so an array such as `name` reaches both calls as an
  // array, with its size, and not as a bare pointer.
  EXPECT_EQ(out, "kept|" + os::WideToAnsi(os::Format(format, args...))) << what;
}

TEST(FormatTest, AnsiOutputIsTheWideTextConverted) {
  const wchar_t name[8] = {L'C', L'O', L'M', L'4', 0, L'x', L'x', L'x'};
  // Width and precision work together here: %8.3s cuts "abcdef" to "abc" and pads it with five
  // spaces on the left.
  ExpectAnsiOfWide("text, precision and padding", L"[%-6s|%8.3s|%s|%s]", L"ab", "abcdef", L"\u20AC\u00E9", name);
  ExpectAnsiOfWide("numbers", L"%d %u %02X %x %o %+d %5.1f %g %-4d|", -7, -1, static_cast<BYTE>(7), 255, 8, 5, 3.14159,
                   0.5, 42);
  ExpectAnsiOfWide("characters", L"%c%c%c %3c|", 'A', L'\u00E9', L'\u20AC', 'z');
  ExpectAnsiOfWide("pointer, percent, unknown, missing", L"%p %% %y %d %s", static_cast<const void*>(nullptr), 3);
  // At 5000 characters the result is far longer than in the other rows, so a length limit on
  // either route would show.
  ExpectAnsiOfWide("long text", L"<%s>", std::wstring(5000, L'x'));
  // FormatA gets the same format as narrow text and must agree with the converted wide result,
  // U+00FC included.
  EXPECT_EQ(os::FormatA("%d/%X/%s", -3, 0xBEEFu, L"\u00FC"), os::WideToAnsi(os::Format(L"%d/%X/%s", -3, 0xBEEFu, L"\u00FC")));
}

}  // namespace
