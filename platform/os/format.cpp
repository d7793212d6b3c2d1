// The type-checked printf-style formatter. Both the wide and the narrow entry
// point run one formatter over wide text: a narrow format is widened byte for
// byte (ANSI), formatted, and narrowed back, so the two cannot drift apart.
#include "os/format.h"

#include <climits>
#include <cstdio>
#include <type_traits>

#include "os/text.h"

namespace os::format_detail {

namespace {

// Widths and precisions beyond this are clamped; no format text of the device
// code comes near it, and it keeps a stray "%999999999d" from allocating.
constexpr int kMaxField = 4096;

struct Conversion {
  std::string flags;  // any of "-+ 0#"
  int width = -1;
  int precision = -1;
  wchar_t conversion = 0;
  bool LeftAlign() const { return flags.find('-') != std::string::npos; }
};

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
  a.narrow.assign(v);
  return a;
}

Arg WideArg(std::wstring_view v) {
  Arg a;
  a.kind = Arg::Kind::Wide;
  a.wide.assign(v);
  return a;
}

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
  return bits >= 64 ? value : value & ((std::uint64_t{1} << bits) - 1);
}

// The value's bits at its own width, read as unsigned (for %u %x %X %o).
std::uint64_t AsUnsigned(const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::Float: return static_cast<std::uint64_t>(static_cast<std::int64_t>(a.f));
    case Arg::Kind::Pointer: return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(a.ptr));
    default: return MaskToWidth(a.u, a.bits);
  }
}

// The value's bits at its own width, read as signed (for %d %i).
std::int64_t AsSigned(const Arg& a) {
  if (a.kind == Arg::Kind::Float) return static_cast<std::int64_t>(a.f);
  const std::uint64_t bits = AsUnsigned(a);
  if (a.kind == Arg::Kind::Pointer || a.bits >= 64) return static_cast<std::int64_t>(bits);
  const std::uint64_t sign = std::uint64_t{1} << (a.bits - 1);
  return static_cast<std::int64_t>(bits ^ sign) - static_cast<std::int64_t>(sign);
}

double AsDouble(const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::Float: return a.f;
    case Arg::Kind::Signed: return static_cast<double>(AsSigned(a));
    default: return static_cast<double>(AsUnsigned(a));
  }
}

std::wstring TextOf(const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::Narrow: return AnsiToWide(a.narrow);
    case Arg::Kind::Wide: return a.wide;
    case Arg::Kind::Char: return std::wstring(1, a.ch);
    case Arg::Kind::Signed: return std::to_wstring(AsSigned(a));
    case Arg::Kind::Unsigned: return std::to_wstring(AsUnsigned(a));
    case Arg::Kind::Float: return std::to_wstring(a.f);
    case Arg::Kind::Pointer: return a.ptr == nullptr ? L"(null)" : std::to_wstring(AsUnsigned(a));
  }
  return {};
}

std::wstring Pad(std::wstring text, const Conversion& conv) {
  if (conv.width > 0 && text.size() < static_cast<std::size_t>(conv.width)) {
    const std::wstring fill(static_cast<std::size_t>(conv.width) - text.size(), L' ');
    text = conv.LeftAlign() ? text + fill : fill + text;
  }
  return text;
}

std::wstring FormatText(const Arg& a, const Conversion& conv) {
  std::wstring text = TextOf(a);
  if (conv.precision >= 0 && text.size() > static_cast<std::size_t>(conv.precision)) {
    text.resize(static_cast<std::size_t>(conv.precision));
  }
  return Pad(std::move(text), conv);
}

// Numbers go through the C library with a conv that carries the flags, width
// and precision and a length modifier matching the value we pass.
template <typename T>
std::wstring CFormat(const Conversion& conv, const char* length, char conversion, T value) {
  std::string cformat = "%" + conv.flags;
  if (conv.width >= 0) cformat += std::to_string(conv.width);
  if (conv.precision >= 0) cformat += "." + std::to_string(conv.precision);
  cformat += length;
  cformat += conversion;
  const int needed = std::snprintf(nullptr, 0, cformat.c_str(), value);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed) + 1, '\0');
  std::snprintf(out.data(), out.size(), cformat.c_str(), value);
  out.resize(static_cast<std::size_t>(needed));
  return AnsiToWide(out);
}

std::wstring FormatPointer(const Arg& a, const Conversion& conv) {
  Conversion digits;
  digits.flags = "0";
  digits.width = static_cast<int>(sizeof(void*) * 2);
  std::wstring text = CFormat(digits, "ll", 'X', static_cast<unsigned long long>(AsUnsigned(a)));
  return Pad(std::move(text), conv);
}

std::wstring FormatOne(const Arg& a, const Conversion& conv) {
  const bool isText = a.kind == Arg::Kind::Narrow || a.kind == Arg::Kind::Wide;
  switch (conv.conversion) {
    case L's':
    case L'S':
      return FormatText(a, conv);
    case L'c':
    case L'C': {
      if (isText) return FormatText(a, conv);
      const auto code = static_cast<wchar_t>(AsUnsigned(a));
      return Pad(std::wstring(1, code), conv);
    }
    case L'd':
    case L'i':
      if (isText) return FormatText(a, conv);
      return CFormat(conv, "ll", 'd', static_cast<long long>(AsSigned(a)));
    case L'u':
    case L'x':
    case L'X':
    case L'o':
      if (isText) return FormatText(a, conv);
      return CFormat(conv, "ll", static_cast<char>(conv.conversion), static_cast<unsigned long long>(AsUnsigned(a)));
    case L'f':
    case L'F':
    case L'e':
    case L'E':
    case L'g':
    case L'G':
    case L'a':
    case L'A':
      if (isText) return FormatText(a, conv);
      return CFormat(conv, "", static_cast<char>(conv.conversion), AsDouble(a));
    case L'p':
      return FormatPointer(a, conv);
    default:
      return {};
  }
}

bool IsFlag(wchar_t c) { return c == L'-' || c == L'+' || c == L' ' || c == L'0' || c == L'#'; }

bool IsLengthModifier(wchar_t c) {
  return c == L'h' || c == L'l' || c == L'L' || c == L'z' || c == L'j' || c == L't' || c == L'q' || c == L'w' ||
         c == L'I';
}

bool IsConversion(wchar_t c) { return std::wstring_view(L"sScCdiuxXofFeEgGaAp").find(c) != std::wstring_view::npos; }

// Reads a decimal field or '*' (taken from the next argument).
int ReadField(std::wstring_view format, std::size_t& pos, const std::vector<Arg>& args, std::size_t& next) {
  if (pos < format.size() && format[pos] == L'*') {
    ++pos;
    if (next >= args.size()) return -1;
    const std::int64_t v = AsSigned(args[next++]);
    return v < 0 ? -1 : static_cast<int>(v > kMaxField ? kMaxField : v);
  }
  int value = -1;
  while (pos < format.size() && format[pos] >= L'0' && format[pos] <= L'9') {
    const int digit = format[pos] - L'0';
    value = value < 0 ? digit : (value > kMaxField ? value : value * 10 + digit);
    ++pos;
  }
  return value > kMaxField ? kMaxField : value;
}

std::wstring FormatCore(std::wstring_view format, const std::vector<Arg>& args) {
  std::wstring out;
  out.reserve(format.size() + 16);
  std::size_t next = 0;
  std::size_t pos = 0;
  while (pos < format.size()) {
    const wchar_t c = format[pos];
    if (c != L'%') {
      out += c;
      ++pos;
      continue;
    }
    const std::size_t start = pos++;
    if (pos < format.size() && format[pos] == L'%') {
      out += L'%';
      ++pos;
      continue;
    }
    Conversion conv;
    while (pos < format.size() && IsFlag(format[pos])) conv.flags += static_cast<char>(format[pos++]);
    conv.width = ReadField(format, pos, args, next);
    if (pos < format.size() && format[pos] == L'.') {
      ++pos;
      conv.precision = ReadField(format, pos, args, next);
      if (conv.precision < 0) conv.precision = 0;
    }
    while (pos < format.size() && IsLengthModifier(format[pos])) {
      // Windows-style sized modifiers "I32"/"I64" carry digits.
      if (format[pos] == L'I') {
        ++pos;
        while (pos < format.size() && (format[pos] == L'3' || format[pos] == L'2' || format[pos] == L'6' ||
                                       format[pos] == L'4')) {
          ++pos;
        }
      } else {
        ++pos;
      }
    }
    if (pos >= format.size() || !IsConversion(format[pos])) {
      // Not a conversion we know: keep the text as written.
      const std::size_t end = pos < format.size() ? pos + 1 : pos;
      out.append(format.substr(start, end - start));
      pos = end;
      continue;
    }
    conv.conversion = format[pos++];
    if (next < args.size()) out += FormatOne(args[next++], conv);
  }
  return out;
}

}  // namespace

Arg MakeArg(const std::wstring& v) { return WideArg(v); }
Arg MakeArg(std::wstring_view v) { return WideArg(v); }
Arg MakeArg(const wchar_t* v) { return v == nullptr ? WideArg(L"(null)") : WideArg(v); }
Arg MakeArg(wchar_t* v) { return MakeArg(static_cast<const wchar_t*>(v)); }
Arg MakeArg(const std::string& v) { return NarrowArg(v); }
Arg MakeArg(std::string_view v) { return NarrowArg(v); }
Arg MakeArg(const char* v) { return v == nullptr ? NarrowArg("(null)") : NarrowArg(v); }
Arg MakeArg(char* v) { return MakeArg(static_cast<const char*>(v)); }
Arg MakeArg(const unsigned char* v) { return MakeArg(reinterpret_cast<const char*>(v)); }
Arg MakeArg(unsigned char* v) { return MakeArg(reinterpret_cast<const char*>(v)); }
Arg MakeArg(char v) { return CharArg(static_cast<wchar_t>(static_cast<unsigned char>(v))); }
Arg MakeArg(wchar_t v) { return CharArg(v); }
Arg MakeArg(bool v) { return IntegerArg(static_cast<int>(v)); }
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
  std::size_t length = 0;
  while (length < size && v[length] != L'\0') ++length;
  return WideArg(std::wstring_view(v, length));
}

std::wstring FormatWide(std::wstring_view format, const std::vector<Arg>& args) { return FormatCore(format, args); }

std::string FormatNarrow(std::string_view format, const std::vector<Arg>& args) {
  return WideToAnsi(FormatCore(AnsiToWide(format), args));
}

}  // namespace os::format_detail
