#include "os/text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TextTest, AnsiConversionMapsUnmappableCharactersToQuestionMark) {
  // Latin-1 characters keep their byte; the euro sign and CJK have no ANSI form.
  EXPECT_EQ(os::WideToAnsi(L"Gr\u00FC\u00DF \u20AC\u4E2D!"), std::string("Gr\xFC\xDF ?\?!"));
  EXPECT_EQ(os::WideToAnsi(std::wstring(1, wchar_t(0x100))), "?");
  EXPECT_EQ(os::WideToAnsi(std::wstring(1, wchar_t(0xFF))), "\xFF");
}

TEST(TextTest, AnsiRoundTripKeepsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::wstring wide = os::AnsiToWide(all);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(wide[0xE9], wchar_t(0xE9));
  EXPECT_EQ(os::WideToAnsi(wide), all);
}

TEST(TextTest, BufferVariantWritesTerminatorOnlyWhenItFits) {
  struct Case {
    std::size_t size;
    std::wstring text;
    std::size_t written;
    const char* bytes;  // expected start of the buffer
    bool terminated;
  };
  const Case cases[] = {
      {8, L"abc", 3, "abc", true},
      {4, L"abc", 3, "abc", true},
      {3, L"abc", 3, "abc", false},  // text fills the buffer: no terminator
      {2, L"abc", 2, "ab", false},
      {4, L"\u20ACx", 2, "?x", true},
      {0, L"abc", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[16];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(os::WideToAnsi(buffer, c.size, c.text), c.written);
    EXPECT_EQ(std::string(buffer, c.written), c.bytes);
    if (c.terminated) {
      EXPECT_EQ(buffer[c.written], '\0');
      EXPECT_EQ(buffer[c.written + 1], '#');
    } else {
      EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
    }
    EXPECT_EQ(os::BoundedLength(buffer, c.size), c.written);
  }
}

TEST(TextTest, Utf8RoundTripAndInvalidSequences) {
  const std::wstring text = L"a\u00E9\u20AC\U0001F600";
  EXPECT_EQ(os::WideToUtf8(text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(os::Utf8ToWide(os::WideToUtf8(text)), text);

  struct Case {
    const char* utf8;
    std::wstring wide;
  };
  const Case invalid[] = {
      {"a\xC3(", L"a\uFFFD("},           // truncated sequence; the next byte survives
      {"\xC0\x80", L"\uFFFD"},           // overlong encoding of NUL
      {"\xED\xA0\x80", L"\uFFFD"},       // encoded surrogate
      {"\xFF" "b", L"\uFFFD" L"b"},      // byte that never starts a sequence
      {"x\xE2\x82", L"x\uFFFD"},         // sequence cut at the end
  };
  for (const Case& c : invalid) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(os::Utf8ToWide(c.utf8), c.wide);
  }
}

TEST(TextTest, CaseInsensitiveComparisonFoldsAsciiOnly) {
  EXPECT_TRUE(os::EqualsNoCase(L"SOFTWARE\\Atm", L"software\\ATM"));
  EXPECT_FALSE(os::EqualsNoCase(L"abc", L"abcd"));
  EXPECT_FALSE(os::EqualsNoCase(L"\u00C4", L"\u00E4"));  // not ASCII: compared exactly
  EXPECT_EQ(os::ToLowerAscii(L"MiXeD \u00C4Z"), L"mixed \u00C4z");
}

}  // namespace
