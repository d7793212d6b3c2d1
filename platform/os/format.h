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
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace os {

namespace format_detail {

struct Arg {
  enum class Kind { Signed, Unsigned, Float, Narrow, Wide, Pointer, Char };
  Kind kind;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  std::string narrow;
  std::wstring wide;
  const void* ptr = nullptr;
  wchar_t ch = 0;
};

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

std::wstring FormatWide(std::wstring_view format, const std::vector<Arg>& args);
std::string FormatNarrow(std::string_view format, const std::vector<Arg>& args);

}  // namespace format_detail

template <typename... Args>
std::wstring Format(std::wstring_view format, const Args&... args) {
  return format_detail::FormatWide(format, {format_detail::MakeArg(args)...});
}

template <typename... Args>
std::string FormatA(std::string_view format, const Args&... args) {
  return format_detail::FormatNarrow(format, {format_detail::MakeArg(args)...});
}

}  // namespace os
