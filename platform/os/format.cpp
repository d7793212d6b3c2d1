// The type-checked printf-style formatter. Every entry point runs one
// formatter, over a wide or a narrow (ANSI) format, into wide text or into
// ANSI text (converted as WideToAnsi converts), so they cannot drift apart.
#include "os/format.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "os/text.h"

namespace os::format_detail {

namespace {

// Widths and precisions beyond this are clamped; no format text of the device
// code comes near it, and it keeps a stray "%999999999d" from allocating.
constexpr int kMaxField = 4096;

// One parsed "%" directive, filled by FormatCore and read by the Put functions. A width or
// precision of -1 means the format gave none, which differs from a given 0.
struct Conversion {
  // Six bytes hold the five distinct flags and the terminating NUL. Zero-initialising them keeps
  // the text terminated after each added flag, which strlen and strchr below rely on.
  char flags[6] = {};  // any of "-+ 0#", each at most once
  int width = -1;
  int precision = -1;
  wchar_t conversion = 0;
  void AddFlag(char flag) {
    const std::size_t used = std::strlen(flags);
    if (std::strchr(flags, flag) == nullptr && used + 1 < sizeof flags) flags[used] = flag;
  }
  bool LeftAlign() const { return std::strchr(flags, '-') != nullptr; }
  // A precision of 0 counts as given: "%.0d" of the value 0 prints nothing in the C library, so it
  // must not take the plain-integer shortcut.
  bool Plain() const { return flags[0] == '\0' && width < 0 && precision < 0; }
};

// Where formatted text goes: a wide string, or a narrow one in ANSI. Either
// way one character of the formatted text is one character of the output.
class WideSink {
 public:
  using String = std::wstring;
  explicit WideSink(std::wstring& out) : out_(out) {}
  void Put(std::wstring_view text) { out_.append(text); }
  void Put(std::string_view ansi) {
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
    // the wide character 0xE9, not a negative value.
    for (char c : ansi) out_ += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  void Fill(std::size_t count) { out_.append(count, L' '); }

 private:
  std::wstring& out_;
};

class AnsiSink {
 public:
  using String = std::string;
  explicit AnsiSink(std::string& out) : out_(out) {}
  void Put(std::wstring_view text) { AppendAnsi(out_, text); }
  void Put(std::string_view ansi) { out_.append(ansi); }
  void Fill(std::size_t count) { out_.append(count, ' '); }

 private:
  std::string& out_;
};

// Keeps the value widened to 64 bits together with its own width in `bits`. A short of -1 is
// stored as 64 one bits with bits = 16, so "%x" can later mask it back to ffff.
template <typename T>
Arg IntegerArg(T v) {
  Arg a;
  a.bits = static_cast<int>(sizeof(T) * CHAR_BIT);
  if constexpr (std::is_signed_v<T>) {
    a.kind = Arg::Kind::Signed;
    a.i = static_cast<std::int64_t>(v);
    a.u = static_cast<std::uint64_t>(a.i);
  } else {
    a.kind = Arg::Kind::Unsigned;
    a.u = static_cast<std::uint64_t>(v);
    a.i = static_cast<std::int64_t>(a.u);
  }
  return a;
}

Arg NarrowArg(std::string_view v) {
  Arg a;
  a.kind = Arg::Kind::Narrow;
  a.narrow = v;
  return a;
}

Arg WideArg(std::wstring_view v) {
  Arg a;
  a.kind = Arg::Kind::Wide;
  a.wide = v;
  return a;
}

// Fills the numeric fields as well as the character, so one argument serves both kinds of
// conversion: 'A' prints as "A" with "%c" and as 65 with "%d".
Arg CharArg(wchar_t c) {
  Arg a;
  a.kind = Arg::Kind::Char;
  a.ch = c;
  a.bits = 32;
  a.u = static_cast<std::uint32_t>(c);
  a.i = static_cast<std::int64_t>(a.u);
  return a;
}

std::uint64_t MaskToWidth(std::uint64_t value, int bits) {
  // Shifting a 64-bit value by 64 is undefined in C++, so full-width values return before the mask
  // is built.
  return bits >= 64 ? value : value & ((std::uint64_t{1} << bits) - 1);
}

// The value's bits at its own width, read as unsigned (for %u %x %X %o).
std::uint64_t AsUnsigned(const Arg& a) {
  switch (a.kind) {
    // The step through a signed integer gives negative values a defined result: -1.0 becomes -1
    // and then 64 one bits, whereas converting a negative double straight to unsigned is
    // undefined.
    case Arg::Kind::Float: return static_cast<std::uint64_t>(static_cast<std::int64_t>(a.f));
    case Arg::Kind::Pointer: return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(a.ptr));
    default: return MaskToWidth(a.u, a.bits);
  }
}

// The value's bits at its own width, read as signed (for %d %i).
std::int64_t AsSigned(const Arg& a) {
  if (a.kind == Arg::Kind::Float) return static_cast<std::int64_t>(a.f);
  const std::uint64_t bits = AsUnsigned(a);
  // Pointers leave here because MakeArg sets no `bits` for them, and 64-bit values because they
  // already carry their sign in the top bit.
  if (a.kind == Arg::Kind::Pointer || a.bits >= 64) return static_cast<std::int64_t>(bits);
  const std::uint64_t sign = std::uint64_t{1} << (a.bits - 1);
  // Flipping the sign bit and subtracting its weight extends the sign. With 16 bits, 0xFFFF
  // becomes 0x7FFF, and less 0x8000 that is -1; 0x0005 becomes 0x8005, and less 0x8000 that is 5
  // again. An unsigned int of 4294967295 therefore prints as -1 with "%d".
  return static_cast<std::int64_t>(bits ^ sign) - static_cast<std::int64_t>(sign);
}

// Lets an integer argument meet a floating-point conversion: the int 3 with "%f" is passed on as
// 3.0 and prints 3.000000.
double AsDouble(const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::Float: return a.f;
    case Arg::Kind::Signed: return static_cast<double>(AsSigned(a));
    default: return static_cast<double>(AsUnsigned(a));
  }
}

// Digits of a number in a small buffer of the caller.
std::string_view Decimal(char (&buffer)[32], std::int64_t value) {
  // The longest 64-bit decimal has 20 characters, sign included, so the conversion cannot run out
  // of room and its error code needs no test. The returned view points into the caller's buffer
  // and is valid only as long as that buffer.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return {buffer, static_cast<std::size_t>(result.ptr - buffer)};
}
std::string_view Decimal(char (&buffer)[32], std::uint64_t value) {
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return {buffer, static_cast<std::size_t>(result.ptr - buffer)};
}

// A text padded to the width; with `cut`, first cut to the precision.
template <typename Sink, typename Text>
void PutPadded(Sink& out, Text text, const Conversion& conv, bool cut = true) {
  // The cut comes before the padding is counted: "%6.3s" with "abcdef" keeps "abc" and then adds
  // three spaces in front.
  if (cut && conv.precision >= 0 && text.size() > static_cast<std::size_t>(conv.precision)) {
    text = text.substr(0, static_cast<std::size_t>(conv.precision));
  }
  const std::size_t fill =
      conv.width > 0 && text.size() < static_cast<std::size_t>(conv.width) ? conv.width - text.size() : 0;
  // Padding here is made of spaces even when the '0' flag is set; zero padding happens only for
  // numbers, in PutCFormatted.
  if (!conv.LeftAlign()) out.Fill(fill);
  out.Put(text);
  if (conv.LeftAlign()) out.Fill(fill);
}

// An argument as text (%s, or a text given to a number's conversion).
template <typename Sink>
void PutText(Sink& out, const Arg& a, const Conversion& conv) {
  // Declared outside the switch because the views made from it must stay valid until PutPadded has
  // written them.
  char digits[32];
  switch (a.kind) {
    case Arg::Kind::Narrow: return PutPadded(out, a.narrow, conv);
    case Arg::Kind::Wide: return PutPadded(out, a.wide, conv);
    case Arg::Kind::Char: return PutPadded(out, std::wstring_view(&a.ch, 1), conv);
    case Arg::Kind::Signed: return PutPadded(out, Decimal(digits, AsSigned(a)), conv);
    case Arg::Kind::Unsigned: return PutPadded(out, Decimal(digits, AsUnsigned(a)), conv);
    case Arg::Kind::Float: {
      // "%f" writes the whole integer part, so a double near 1e308 needs over 300 characters. Such
      // a value does not fit and takes the std::string path below. As the result is treated as
      // text, a precision cuts characters: "%.3s" of 1.5 gives "1.5" from "1.500000".
      const int length = std::snprintf(digits, sizeof digits, "%f", a.f);
      if (length >= 0 && static_cast<std::size_t>(length) < sizeof digits) {
        return PutPadded(out, std::string_view(digits, static_cast<std::size_t>(length)), conv);
      }
      const std::string text = std::to_string(a.f);
      return PutPadded(out, std::string_view(text), conv);
    }
    case Arg::Kind::Pointer:
      if (a.ptr == nullptr) return PutPadded(out, std::string_view("(null)"), conv);
      return PutPadded(out, Decimal(digits, AsUnsigned(a)), conv);
  }
}

// Numbers go through the C library with a format that carries the flags,
// width and precision and a length modifier matching the value we pass.
template <typename Sink, typename T>
void PutCFormatted(Sink& out, const Conversion& conv, const char* length, char conversion, T value) {
  // Large enough for the longest case: '%', five flags, a width and a precision of at most four
  // digits each (ReadField stops at 4096), the dot, "ll", the letter and the NUL come to 19
  // characters.
  char cformat[48];
  int used = std::snprintf(cformat, sizeof cformat, "%%%s", conv.flags);
  if (conv.width >= 0) used += std::snprintf(cformat + used, sizeof cformat - used, "%d", conv.width);
  if (conv.precision >= 0) used += std::snprintf(cformat + used, sizeof cformat - used, ".%d", conv.precision);
  // The length modifier must agree with the type of `value`, since snprintf reads its variable
  // arguments by the format alone. PutOne pairs "ll" with long long values and an empty modifier
  // with double.
  std::snprintf(cformat + used, sizeof cformat - used, "%s%c", length, conversion);

  char text[128];
  const int needed = std::snprintf(text, sizeof text, cformat, value);
  // Zero is a normal result, as for "%.0d" of 0; a negative one means the C library could not
  // format the value. Neither puts out anything.
  if (needed <= 0) return;
  // snprintf returns the full length without the NUL, even when it had to cut the text. A length
  // equal to the buffer size therefore does not fit, and the value is formatted again into a
  // string of the exact size.
  if (static_cast<std::size_t>(needed) < sizeof text) {
    out.Put(std::string_view(text, static_cast<std::size_t>(needed)));
    return;
  }
  std::string longText(static_cast<std::size_t>(needed) + 1, '\0');
  std::snprintf(longText.data(), longText.size(), cformat, value);
  out.Put(std::string_view(longText.data(), static_cast<std::size_t>(needed)));
}

// An integer conversion without flags, width or precision: the common case,
// done without the C library.
template <typename Sink>
void PutPlainInteger(Sink& out, const Arg& a, wchar_t conversion) {
  char digits[32];
  if (conversion == L'd' || conversion == L'i') {
    out.Put(Decimal(digits, AsSigned(a)));
    return;
  }
  // The longest result is a 64-bit value in octal, 22 digits, which fits the buffer. to_chars
  // writes lower-case digits without a prefix, so only "%X" needs the pass below.
  const int base = conversion == L'u' ? 10 : conversion == L'o' ? 8 : 16;
  const auto result = std::to_chars(digits, digits + sizeof digits, AsUnsigned(a), base);
  if (conversion == L'X') {
    for (char* p = digits; p != result.ptr; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  out.Put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

template <typename Sink>
void PutPointer(Sink& out, const Arg& a, const Conversion& conv) {
  char digits[32];
  // Two digits per byte of a pointer, zero-filled and without "0x": on a 64-bit system the value
  // 255 prints as 00000000000000FF. A precision in the format is ignored, since cutting would drop
  // digits of the address.
  const int length = std::snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                                   static_cast<unsigned long long>(AsUnsigned(a)));
  PutPadded(out, std::string_view(digits, length > 0 ? static_cast<std::size_t>(length) : 0), conv, /*cut=*/false);
}

// The argument's own kind takes part in the choice, not just the letter. A text given to "%d" is
// printed as text instead of having its bits read as a number, and a number given to "%s" is
// printed in decimal.
template <typename Sink>
void PutOne(Sink& out, const Arg& a, const Conversion& conv) {
  const bool isText = a.kind == Arg::Kind::Narrow || a.kind == Arg::Kind::Wide;
  switch (conv.conversion) {
    case L's':
    case L'S':
      return PutText(out, a, conv);
    case L'c':
    case L'C': {
      if (isText) return PutText(out, a, conv);
      // A number given to "%c" is taken as a character code, so 65 prints as "A".
      const auto code = static_cast<wchar_t>(AsUnsigned(a));
      return PutPadded(out, std::wstring_view(&code, 1), conv, /*cut=*/false);
    }
    case L'd':
    case L'i':
      if (isText) return PutText(out, a, conv);
      if (conv.Plain()) return PutPlainInteger(out, a, conv.conversion);
      return PutCFormatted(out, conv, "ll", 'd', static_cast<long long>(AsSigned(a)));
    case L'u':
    case L'x':
    case L'X':
    case L'o':
      if (isText) return PutText(out, a, conv);
      if (conv.Plain()) return PutPlainInteger(out, a, conv.conversion);
      return PutCFormatted(out, conv, "ll", static_cast<char>(conv.conversion),
                           static_cast<unsigned long long>(AsUnsigned(a)));
    case L'f':
    case L'F':
    case L'e':
    case L'E':
    case L'g':
    case L'G':
    case L'a':
    case L'A':
      if (isText) return PutText(out, a, conv);
      return PutCFormatted(out, conv, "", static_cast<char>(conv.conversion), AsDouble(a));
    case L'p':
      return PutPointer(out, a, conv);
    // Each letter IsConversion accepts has a case above. A letter added there but not here would
    // use up its argument and print nothing.
    default:
      return;
  }
}

bool IsFlag(wchar_t c) { return c == L'-' || c == L'+' || c == L' ' || c == L'0' || c == L'#'; }

// Length modifiers are recognised only to be skipped, because each argument carries its own width
// and kind: "%hd" with the int 70000 prints 70000, and "%ls" accepts narrow text too.
bool IsLengthModifier(wchar_t c) {
  return c == L'h' || c == L'l' || c == L'L' || c == L'z' || c == L'j' || c == L't' || c == L'q' || c == L'w' ||
         c == L'I';
}

// "%n" is not in the list, so it is kept as ordinary text and nothing is written through an
// argument.
bool IsConversion(wchar_t c) { return std::wstring_view(L"sScCdiuxXofFeEgGaAp").find(c) != std::wstring_view::npos; }

// A format character as a wide character: narrow formats are ANSI.
template <typename Char>
wchar_t At(std::basic_string_view<Char> format, std::size_t pos) {
  if constexpr (std::is_same_v<Char, char>) {
    return static_cast<wchar_t>(static_cast<unsigned char>(format[pos]));
  } else {
    return format[pos];
  }
}

// Reads a decimal field or '*' (taken from the next argument).
template <typename Char>
int ReadField(std::basic_string_view<Char> format, std::size_t& pos, Args args, std::size_t& next) {
  if (pos < format.size() && At(format, pos) == L'*') {
    ++pos;
    // With no argument left for the '*', the field counts as not given.
    if (next >= args.size()) return -1;
    const std::int64_t v = AsSigned(args.begin()[next++]);
    // The limit is applied while the value still has 64 bits, so the conversion to int cannot
    // change it.
    return v < 0 ? -1 : static_cast<int>(v > kMaxField ? kMaxField : v);
  }
  int value = -1;
  while (pos < format.size() && At(format, pos) >= L'0' && At(format, pos) <= L'9') {
    const int digit = At(format, pos) - L'0';
    // Digits stop counting once the value exceeds kMaxField, which keeps the multiplication from
    // overflowing: 999999999 grows to 9999, stays there while the remaining digits are skipped,
    // and is returned as 4096.
    value = value < 0 ? digit : (value > kMaxField ? value : value * 10 + digit);
    ++pos;
  }
  return value > kMaxField ? kMaxField : value;
}

// The one formatter: a wide or narrow (ANSI) format into a wide or ANSI sink.
template <typename Char, typename Sink>
void FormatCore(std::basic_string_view<Char> format, Args args, Sink& out) {
  // Index of the next unused argument, shared by '*' fields and conversions. They take arguments
  // strictly from left to right, so "%*d" uses the width first and then the number.
  std::size_t next = 0;
  std::size_t pos = 0;
  while (pos < format.size()) {
    // The text up to the next conversion goes out in one piece.
    std::size_t percent = format.find(static_cast<Char>('%'), pos);
    if (percent == std::basic_string_view<Char>::npos) percent = format.size();
    if (percent > pos) out.Put(format.substr(pos, percent - pos));
    pos = percent;
    if (pos >= format.size()) break;

    // The position of the '%' is kept so that a directive that turns out to be unknown can be put
    // out whole.
    const std::size_t start = pos++;
    if (pos < format.size() && At(format, pos) == L'%') {
      // Puts out the second '%' of "%%" from the format itself; no argument is used.
      out.Put(format.substr(pos, 1));
      ++pos;
      continue;
    }
    Conversion conv;
    while (pos < format.size() && IsFlag(At(format, pos))) conv.AddFlag(static_cast<char>(At(format, pos++)));
    conv.width = ReadField(format, pos, args, next);
    if (pos < format.size() && At(format, pos) == L'.') {
      ++pos;
      conv.precision = ReadField(format, pos, args, next);
      // A dot without digits means precision 0, as in C: "%.f" of 2.0 prints "2".
      if (conv.precision < 0) conv.precision = 0;
    }
    while (pos < format.size() && IsLengthModifier(At(format, pos))) {
      // Windows-style sized modifiers "I32"/"I64" carry digits.
      if (At(format, pos) == L'I') {
        ++pos;
        while (pos < format.size() && (At(format, pos) == L'3' || At(format, pos) == L'2' ||
                                       At(format, pos) == L'6' || At(format, pos) == L'4')) {
          ++pos;
        }
      } else {
        ++pos;
      }
    }
    if (pos >= format.size() || !IsConversion(At(format, pos))) {
      // Not a conversion we know: keep the text as written.
      const std::size_t end = pos < format.size() ? pos + 1 : pos;
      // The copied text includes the character that was not recognised: "%5y" comes out as "%5y".
      // A format that ends inside a directive, such as "%5", comes out as it stands.
      out.Put(format.substr(start, end - start));
      pos = end;
      continue;
    }
    conv.conversion = At(format, pos++);
    // A conversion without an argument left prints nothing, and the text after it still goes out.
    // Surplus arguments are ignored.
    if (next < args.size()) PutOne(out, args.begin()[next++], conv);
  }
}

// A whole formatted text in a new string of the sink's kind.
template <typename Sink, typename Char>
auto FormatToString(std::basic_string_view<Char> format, Args args) {
  typename Sink::String out;
  // Only a starting guess to save reallocations; the string grows when the arguments need more.
  out.reserve(format.size() + 16);
  Sink sink(out);
  FormatCore(format, args, sink);
  return out;
}

}  // namespace

Arg MakeArg(const std::wstring& v) { return WideArg(v); }
Arg MakeArg(std::wstring_view v) { return WideArg(v); }
// A null text pointer becomes the text "(null)" here, before a view is built from it, since
// building one would read through the pointer.
Arg MakeArg(const wchar_t* v) { return v == nullptr ? WideArg(L"(null)") : WideArg(v); }
Arg MakeArg(wchar_t* v) { return MakeArg(static_cast<const wchar_t*>(v)); }
Arg MakeArg(const std::string& v) { return NarrowArg(v); }
Arg MakeArg(std::string_view v) { return NarrowArg(v); }
Arg MakeArg(const char* v) { return v == nullptr ? NarrowArg("(null)") : NarrowArg(v); }
Arg MakeArg(char* v) { return MakeArg(static_cast<const char*>(v)); }
// Pointers to unsigned char count as narrow text, not as addresses, so what they point to must end
// with a NUL. MakeBoundedArg serves buffers that may have none.
Arg MakeArg(const unsigned char* v) { return MakeArg(reinterpret_cast<const char*>(v)); }
Arg MakeArg(unsigned char* v) { return MakeArg(reinterpret_cast<const char*>(v)); }
Arg MakeArg(char v) { return CharArg(static_cast<wchar_t>(static_cast<unsigned char>(v))); }
Arg MakeArg(wchar_t v) { return CharArg(v); }
// A bool is stored as an int and prints as 1 or 0.
Arg MakeArg(bool v) { return IntegerArg(static_cast<int>(v)); }
// Unlike plain char, signed char and unsigned char are numbers: with "%s" an unsigned char of 65
// prints "65", while the char 'A' prints "A".
Arg MakeArg(signed char v) { return IntegerArg(v); }
Arg MakeArg(unsigned char v) { return IntegerArg(v); }
Arg MakeArg(short v) { return IntegerArg(v); }
Arg MakeArg(unsigned short v) { return IntegerArg(v); }
Arg MakeArg(int v) { return IntegerArg(v); }
Arg MakeArg(unsigned int v) { return IntegerArg(v); }
Arg MakeArg(long v) { return IntegerArg(v); }
Arg MakeArg(unsigned long v) { return IntegerArg(v); }
Arg MakeArg(long long v) { return IntegerArg(v); }
Arg MakeArg(unsigned long long v) { return IntegerArg(v); }
Arg MakeArg(double v) {
  Arg a;
  a.kind = Arg::Kind::Float;
  a.f = v;
  return a;
}
// A null pointer is kept as it is, and the conversion decides its look: "(null)" with "%s", all
// zeros with "%p".
Arg MakeArg(const void* v) {
  Arg a;
  a.kind = Arg::Kind::Pointer;
  a.ptr = v;
  return a;
}

Arg MakeBoundedArg(const char* v, std::size_t size) {
  return v == nullptr ? NarrowArg("(null)") : NarrowArg(std::string_view(v, BoundedLength(v, size)));
}
Arg MakeBoundedArg(const wchar_t* v, std::size_t size) {
  if (v == nullptr) return WideArg(L"(null)");
  // The size is tested before the character is read, so a full buffer without a NUL is never read
  // past its end.
  std::size_t length = 0;
  while (length < size && v[length] != L'\0') ++length;
  return WideArg(std::wstring_view(v, length));
}

std::wstring FormatWide(std::wstring_view format, Args args) { return FormatToString<WideSink>(format, args); }

std::string FormatNarrow(std::string_view format, Args args) { return FormatToString<AnsiSink>(format, args); }

// Adds to what `out` already holds, without building a separate string first.
void AppendFormatAnsi(std::string& out, std::wstring_view format, Args args) {
  AnsiSink sink(out);
  FormatCore(format, args, sink);
}

}  // namespace os::format_detail
