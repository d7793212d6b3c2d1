#pragma once
// Chip data as traces and logs show it: every byte as two upper-case
// hexadecimal digits followed by a separator, with the customer's secrets
// replaced by '*' digit for digit, so the line keeps its length and layout.
//
// Hidden are the PIN of a VERIFY or CHANGE REFERENCE DATA command (INS 0x20
// or 0x24: everything after CLA INS P1 P2 Lc) and the values of the BER-TLV
// data objects that carry card-holder data, wherever they sit in the data
// (also inside constructed templates such as 70 and 77):
//   5A   card number: all but its first 6 and last 4 digits (all of it when
//        it has 10 digits or fewer); trailing 'F' padding stays visible;
//   57   track 2 equivalent data, 9F6B track 2 data, 56 track 1 data,
//   9F1F track 1 discretionary data, 5F20 card-holder name: the whole value.
// Tags and lengths always stay visible. Data that is not well-formed BER-TLV
// is shown as far as it parses; a card-holder data object cut short by the
// end of the data is hidden up to that end.
//
// Pure and thread-safe.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// A command APDU (CLA INS P1 P2 [Lc data] [Le]); the TLV data objects
// searched are those of its command data.
std::string ChipCommandForLog(const std::uint8_t* bytes, std::size_t length, std::string_view separator);

// A response APDU (data, then SW1 SW2); the TLV data objects searched are
// those of its data.
std::string ChipResponseForLog(const std::uint8_t* bytes, std::size_t length, std::string_view separator);

}  // namespace os
