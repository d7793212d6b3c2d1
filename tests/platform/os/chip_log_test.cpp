// Chip data as traces and logs show it: card-holder data and PINs hidden
// digit for digit, tags, lengths and everything else kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/chip_log.h"

namespace {

// Reads two hex digits per byte. An odd last digit is dropped, and text that does not start with a
// hex digit makes std::stoi throw.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// `hex` is the input and `shown` the expected text, which ends in a space because the separator
// follows the last byte too.
struct LogCase {
  const char* what;
  std::string hex;
  std::string shown;
};

// For 16 digits, 47 61 73 and 00 10 stay and the six digits 90 01 01 become stars. With 19 digits
// the last four are 0123, so the hidden part ends in the middle of byte 10, shown as "*0", and the
// padding F stays. Ten digits are hidden whole, as first six and last four would reveal them all.
// In the cut-short row the length says 8 but only six bytes come before the status word: the last
// four digits are then 0101, and 90 00 is not taken as part of the number.
TEST(ChipLog, AnswersHideCardholderData) {
  const LogCase cases[] = {
      {"bare status word", "9000", "90 00 "},
      {"card number of 16 digits: first 6 and last 4 kept", "5A0847617390010100109000",
       "5A 08 47 61 73 ** ** ** 00 10 90 00 "},
      {"card number of 19 digits with padding", "5A0A4761739001010010123F9000",
       "5A 0A 47 61 73 ** ** ** ** *0 12 3F 90 00 "},
      {"card number of 10 digits: all hidden", "5A0512345678909000", "5A 05 ** ** ** ** ** 90 00 "},
      {"card number cut short by the end of the data", "5A084761739001019000", "5A 08 47 61 73 ** 01 01 90 00 "},
      {"READ RECORD: template 70 with card number, name and expiry date",
       "701D5A0847617390010100105F200A4A2E20534D495448202F5F24032512319000",
       "70 1D 5A 08 47 61 73 ** ** ** 00 10 5F 20 0A ** ** ** ** ** ** ** ** ** ** 5F 24 03 25 12 31 90 00 "},
      {"READ RECORD: track 1 data and track 1 discretionary data", "700B5603B1234F9F1F033132339000",
       "70 0B 56 03 ** ** ** 9F 1F 03 ** ** ** 90 00 "},
      {"GET PROCESSING OPTIONS: template 77 with AIP, AFL and track 2 equivalent data",
       "771882021980940408010100570C4761739001010010D25120109000",
       "77 18 82 02 19 80 94 04 08 01 01 00 57 0C ** ** ** ** ** ** ** ** ** ** ** ** 90 00 "},
      {"track 2 data 9F6B in 70 in 77", "770870069F6B031234569000", "77 08 70 06 9F 6B 03 ** ** ** 90 00 "},
      {"length in the two-byte form", "708104" "5A0247619000", "70 81 04 5A 02 ** ** 90 00 "},
      {"padding between data objects", "00FF5A0547617390019000", "00 FF 5A 05 ** ** ** ** ** 90 00 "},
      {"GENERATE AC: other tags untouched", "9F2701809F360200019000", "9F 27 01 80 9F 36 02 00 01 90 00 "},
      {"not TLV: shown as it is", "0102039000", "01 02 03 90 00 "},
  };
  for (const LogCase& c : cases) {
    const auto bytes = Bytes(c.hex);
    EXPECT_EQ(os::ChipResponseForLog(bytes.data(), bytes.size(), " "), c.shown) << c.what;
  }
  // Without a separator each hidden digit is still one star, so the text keeps the length of the
  // hex input, here 24 characters.
  const auto pan = Bytes("5A0847617390010100109000");
  EXPECT_EQ(os::ChipResponseForLog(pan.data(), pan.size(), ""), "5A08476173******00109000") << "no separator";
}

// The second byte, the instruction, decides: for 20 and 24 all data after the length byte is
// starred, while header and length stay. Other commands have their data searched for card-holder
// tags, starting after the five header bytes, so the 5A in the fourth byte of the 00 DA row is not
// taken for a tag. In the last row 20 stands only in later positions and hides nothing.
TEST(ChipLog, CommandsHidePinsAndCardholderData) {
  const LogCase cases[] = {
      {"SELECT: shown whole", "00A40400023F00", "00 A4 04 00 02 3F 00 "},
      {"VERIFY with a PIN block", "0020008008241234FFFFFFFFFF", "00 20 00 80 08 ** ** ** ** ** ** ** ** "},
      {"CHANGE REFERENCE DATA", "00240080021234", "00 24 00 80 02 ** ** "},
      {"VERIFY without data", "00200080", "00 20 00 80 "},
      {"command data carrying a card number", "00DA005A0A5A0847617390010100100000",
       "00 DA 00 5A 0A 5A 08 47 61 73 ** ** ** 00 10 00 00 "},
      {"0x20 as a data byte of another command", "00B2200C0120", "00 B2 20 0C 01 20 "},
  };
  for (const LogCase& c : cases) {
    const auto bytes = Bytes(c.hex);
    EXPECT_EQ(os::ChipCommandForLog(bytes.data(), bytes.size(), " "), c.shown) << c.what;
  }
}

}  // namespace
