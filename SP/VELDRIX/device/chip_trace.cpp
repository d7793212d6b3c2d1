#include "chip_trace.h"

#include "os/format.h"

namespace veldrix {

namespace {

constexpr BYTE kInsVerify = 0x20;
constexpr BYTE kInsChangeReferenceData = 0x24;
constexpr std::size_t kCommandHeaderLength = 5;  // CLA INS P1 P2 Lc

}  // namespace

std::wstring HexBytes(const BYTE* bytes, std::size_t length) {
  std::wstring text;
  text.reserve(length * 3);
  for (std::size_t i = 0; i < length; ++i) text += os::Format(L"%02X ", bytes[i]);
  return text;
}

std::wstring ChipCommandForTrace(const BYTE* bytes, std::size_t length) {
  const bool carriesPin =
      length > 1 && (bytes[1] == kInsVerify || bytes[1] == kInsChangeReferenceData);
  if (!carriesPin || length <= kCommandHeaderLength) return HexBytes(bytes, length);
  std::wstring text = HexBytes(bytes, kCommandHeaderLength);
  for (std::size_t i = kCommandHeaderLength; i < length; ++i) text += L"** ";
  return text;
}

}  // namespace veldrix
