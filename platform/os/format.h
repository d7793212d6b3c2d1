#pragma once
// printf-style formatting with type-checked arguments.
//
// Format(L"...%s...", args...) takes the format texts of the device code as
// they stand: %s accepts wide text (std::wstring, const wchar_t*) and narrow
// text (std::string, const char*, char arrays); %c takes a char or wchar_t;
// %d %i %u %x %X %o take any integer; %f %g take floating point; %p pointers.
// Flags (-, 0, +, space, #), width, precision ("%8.8s", "%02X") and length
// modifiers (h, hh, l, ll, z) are accepted; the length modifier is ignored
// because the argument's real type is known. "%%" is a percent sign.
// A missing argument formats as nothing; surplus arguments are ignored.
// Narrow text passed to a wide format is taken as ANSI; wide text passed to a
// narrow format is converted to ANSI.
//
// Pure and thread-safe.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace os {

namespace format_detail {

// One argument as the formatter sees it. Text arguments refer to the caller's
// text, which lives until the Format call returns; an Arg is never kept.
struct Arg {
  enum class Kind { Signed, Unsigned, Float, Narrow, Wide, Pointer, Char };
  Kind kind;
  // Size in bits of the caller's integer type: a negative value printed with
  // %x, %X, %o or %u shows its two's complement at this width ("%X" of a
  // 16-bit -1 is "FFFF").
  int bits = 64;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  std::string_view narrow;
  std::wstring_view wide;
  const void* ptr = nullptr;
  wchar_t ch = 0;
};

using Args = std::initializer_list<Arg>;

Arg MakeArg(const std::wstring& v);
Arg MakeArg(std::wstring_view v);
Arg MakeArg(const wchar_t* v);
Arg MakeArg(wchar_t* v);
Arg MakeArg(const std::string& v);
Arg MakeArg(std::string_view v);
Arg MakeArg(const char* v);
Arg MakeArg(char* v);
Arg MakeArg(const unsigned char* v);
Arg MakeArg(unsigned char* v);
Arg MakeArg(char v);
Arg MakeArg(wchar_t v);
Arg MakeArg(bool v);
Arg MakeArg(signed char v);
Arg MakeArg(unsigned char v);
Arg MakeArg(short v);
Arg MakeArg(unsigned short v);
Arg MakeArg(int v);
Arg MakeArg(unsigned int v);
Arg MakeArg(long v);
Arg MakeArg(unsigned long v);
Arg MakeArg(long long v);
Arg MakeArg(unsigned long long v);
Arg MakeArg(double v);
Arg MakeArg(const void* v);

// Text in a fixed-size array (a reply buffer, a record field) is read up to
// its first zero byte and never past the array's end, so an unterminated
// buffer is safe to format.
Arg MakeBoundedArg(const char* v, std::size_t size);
Arg MakeBoundedArg(const wchar_t* v, std::size_t size);

template <typename T>
Arg ToArg(const T& v) {
  if constexpr (std::is_array_v<T>) {
    using Element = std::remove_cv_t<std::remove_extent_t<T>>;
    if constexpr (std::is_same_v<Element, char> || std::is_same_v<Element, unsigned char>) {
      return MakeBoundedArg(reinterpret_cast<const char*>(v), std::extent_v<T>);
    } else if constexpr (std::is_same_v<Element, wchar_t>) {
      return MakeBoundedArg(v, std::extent_v<T>);
    } else {
      return MakeArg(v);
    }
  } else {
    // An Arg views text without copying it: text of another class type would
    // be converted to a temporary string that is gone before Format runs.
    static_assert(!std::is_class_v<T> || std::is_same_v<T, std::string> || std::is_same_v<T, std::wstring> ||
                      std::is_same_v<T, std::string_view> || std::is_same_v<T, std::wstring_view>,
                  "pass text as std::string, std::wstring or a view of one");
    return MakeArg(v);
  }
}

std::wstring FormatWide(std::wstring_view format, Args args);
std::string FormatNarrow(std::string_view format, Args args);
void AppendFormatAnsi(std::string& out, std::wstring_view format, Args args);

}  // namespace format_detail

template <typename... Args>
std::wstring Format(std::wstring_view format, const Args&... args) {
  return format_detail::FormatWide(format, {format_detail::ToArg(args)...});
}

template <typename... Args>
std::string FormatA(std::string_view format, const Args&... args) {
  return format_detail::FormatNarrow(format, {format_detail::ToArg(args)...});
}

// The text Format(format, args...) gives, converted to ANSI as WideToAnsi
// converts it, appended to `out`: for writers of narrow text (trace lines)
// that need no wide string in between.
template <typename... Args>
void AppendFormatAnsi(std::string& out, std::wstring_view format, const Args&... args) {
  format_detail::AppendFormatAnsi(out, format, {format_detail::ToArg(args)...});
}

}  // namespace os
