/*
 * Turns chip card commands and responses into hexadecimal log text, with '*' in place of the
 * digits picked for hiding. ChipCommandForLog and ChipResponseForLog each create one flag per
 * digit and choose the bytes to search. HideCardholderData walks those bytes as BER-TLV, calls
 * itself for nested templates and sets flags for the tags it knows. Render then builds the text
 * from bytes and flags; the input bytes are not changed.
 */
#include "os/chip_log.h"

#include <algorithm>
#include <vector>

namespace os {
namespace {

constexpr std::uint8_t kInsVerify = 0x20;
constexpr std::uint8_t kInsChangeReferenceData = 0x24;
constexpr std::size_t kCommandHeaderLength = 5;  // CLA INS P1 P2 Lc
constexpr std::size_t kStatusWordLength = 2;
// Templates nest a few levels deep in practice; deeper data is not searched.
constexpr int kMaxDepth = 8;

constexpr std::uint32_t kTagCardNumber = 0x5A;
constexpr std::uint32_t kTagTrack2Equivalent = 0x57;
constexpr std::uint32_t kTagTrack2 = 0x9F6B;
constexpr std::uint32_t kTagTrack1 = 0x56;
constexpr std::uint32_t kTagTrack1Discretionary = 0x9F1F;
constexpr std::uint32_t kTagCardholderName = 0x5F20;
constexpr std::size_t kCardNumberShownFirst = 6;
constexpr std::size_t kCardNumberShownLast = 4;

// One flag per hexadecimal digit of the data: true where '*' is shown.
using HiddenDigits = std::vector<bool>;

void Hide(HiddenDigits& hidden, std::size_t firstDigit, std::size_t endDigit) {
  for (std::size_t d = firstDigit; d < endDigit; ++d) hidden[d] = true;
}

std::uint8_t Digit(const std::uint8_t* bytes, std::size_t digit) {
  const std::uint8_t byte = bytes[digit / 2];
  return digit % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

// Begin and end count bytes, the flags count digits. A 19-digit number in 10 bytes ends in one F,
// so last becomes 19 and digits 6 to 14 are hidden.
void HideCardNumber(const std::uint8_t* bytes, std::size_t begin, std::size_t end, HiddenDigits& hidden) {
  const std::size_t first = begin * 2;
  std::size_t last = end * 2;  // one past the last digit, before the padding
  while (last > first && Digit(bytes, last - 1) == 0x0F) --last;
  // With ten digits or fewer, the first six and last four would show the whole number, so
  // everything is hidden.
  if (last - first > kCardNumberShownFirst + kCardNumberShownLast) {
    Hide(hidden, first + kCardNumberShownFirst, last - kCardNumberShownLast);
  } else {
    Hide(hidden, first, last);
  }
}

// Walks the BER-TLV data objects in [begin, end) and hides card-holder data.
void HideCardholderData(const std::uint8_t* bytes, std::size_t begin, std::size_t end, int depth,
                        HiddenDigits& hidden) {
  std::size_t at = begin;
  while (at < end) {
    // 00 and FF may pad between data objects.
    if (bytes[at] == 0x00 || bytes[at] == 0xFF) {
      ++at;
      continue;
    }
    const std::uint8_t firstTagByte = bytes[at++];
    std::uint32_t tag = firstTagByte;
    // Low five bits all set mean the tag continues while the next byte's top bit is set: 9F 6B
    // gives 0x9F6B. The 0xFFFFFF check keeps the shift within 32 bits.
    if ((firstTagByte & 0x1F) == 0x1F) {
      std::uint8_t next = 0;
      do {
        if (at >= end || tag > 0xFFFFFF) return;
        next = bytes[at++];
        tag = (tag << 8) | next;
      } while ((next & 0x80) != 0);
    }
    if (at >= end) return;
    std::size_t length = bytes[at++];
    // Long form: 82 01 00 means two length bytes, giving 256.
    if ((length & 0x80) != 0) {
      const std::size_t lengthBytes = length & 0x7F;
      if (lengthBytes == 0 || lengthBytes > 3 || lengthBytes > end - at) return;
      length = 0;
      for (std::size_t i = 0; i < lengthBytes; ++i) length = (length << 8) | bytes[at++];
    }
    // A value that claims more bytes than remain is cut at end, so the part present is still
    // handled.
    const std::size_t valueEnd = length <= end - at ? at + length : end;
    if ((firstTagByte & 0x20) != 0) {
      if (depth < kMaxDepth) HideCardholderData(bytes, at, valueEnd, depth + 1, hidden);
    } else if (tag == kTagCardNumber) {
      HideCardNumber(bytes, at, valueEnd, hidden);
    } else if (tag == kTagTrack2Equivalent || tag == kTagTrack2 || tag == kTagTrack1 ||
               tag == kTagTrack1Discretionary || tag == kTagCardholderName) {
      Hide(hidden, at * 2, valueEnd * 2);
    }
    at = valueEnd;
  }
}

std::string Render(const std::uint8_t* bytes, std::size_t length, const HiddenDigits& hidden,
                   std::string_view separator) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(length * (2 + separator.size()));
  for (std::size_t digit = 0; digit < length * 2; ++digit) {
    text += hidden[digit] ? '*' : kDigits[Digit(bytes, digit)];
    // The separator also follows the last byte: 90 00 with a space gives "90 00 ".
    if (digit % 2 == 1) text += separator;
  }
  return text;
}

}  // namespace

std::string ChipCommandForLog(const std::uint8_t* bytes, std::size_t length, std::string_view separator) {
  if (bytes == nullptr) return "";
  HiddenDigits hidden(length * 2, false);
  if (length > kCommandHeaderLength) {
    // PIN commands are hidden from the sixth byte to the end without parsing; the header stays
    // readable.
    const bool carriesPin = bytes[1] == kInsVerify || bytes[1] == kInsChangeReferenceData;
    if (carriesPin) {
      Hide(hidden, kCommandHeaderLength * 2, length * 2);
    } else {
      // Lc bounds the search, leaving out a trailing Le: with 13 bytes and Lc 7, dataEnd is 12.
      const std::size_t dataEnd = std::min(length, kCommandHeaderLength + bytes[kCommandHeaderLength - 1]);
      HideCardholderData(bytes, kCommandHeaderLength, dataEnd, 0, hidden);
    }
  }
  return Render(bytes, length, hidden, separator);
}

std::string ChipResponseForLog(const std::uint8_t* bytes, std::size_t length, std::string_view separator) {
  if (bytes == nullptr) return "";
  HiddenDigits hidden(length * 2, false);
  // A response of two bytes or fewer is a bare status word.
  if (length > kStatusWordLength) HideCardholderData(bytes, 0, length - kStatusWordLength, 0, hidden);
  return Render(bytes, length, hidden, separator);
}

}  // namespace os
