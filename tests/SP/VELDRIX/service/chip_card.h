#pragma once
// The chip of the delivered card file config/cards/chip_and_mag.json as the
// end-to-end chip tests send and expect it, and the hexadecimal <-> base64
// conversions of XFS4IoT chip data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base64.h"
#include "reader_state.h"

namespace veldrix_test {

inline constexpr const char* kAtr = "3B6800000073C84013009000";
inline constexpr const char* kSelect = "00A4040007A0000000031010";
inline constexpr const char* kSelectAnswer = "6F1A840E315041592E5359532E4444463031A5088801015F2D02656E9000";
// READ RECORD, answered with the card number 4000000000000002 in template 70.
inline constexpr const char* kReadRecord = "00B2010C00";
inline constexpr const char* kRecordAnswer = "70115A0840000000000000025F24032912319000";

inline std::string Base64(const std::string& hex) {
  reader_sim::Bytes bytes;
  EXPECT_TRUE(reader_sim::ParseHex(hex, bytes));
  return xfs_host::Base64Encode(bytes.data(), bytes.size());
}

inline std::string HexOf(const std::string& base64) {
  std::vector<std::uint8_t> bytes;
  if (!xfs_host::Base64Decode(base64, bytes)) return "<bad base64>";
  return reader_sim::ToHex(bytes);
}

}  // namespace veldrix_test
