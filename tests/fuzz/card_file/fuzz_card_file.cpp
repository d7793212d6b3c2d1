// A card file of the reader stand-in into its parser and checks; a card that
// passes has its chip data turned back into hexadecimal text.
#include <cstdint>
#include <string>

#include "reader_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  reader_sim::CardData card;
  std::string error;
  if (!reader_sim::ParseCardJson(text, card, error) || !card.chip) return 0;
  reader_sim::ToHex(card.chip->atr);
  for (const auto& [command, response] : card.chip->responses) {
    reader_sim::ToHex(command);
    reader_sim::ToHex(response);
  }
  return 0;
}
