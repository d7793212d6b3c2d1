#pragma once
// The members a card file may hold, checked before the card is read from it,
// so a misspelt key or a value of the wrong type is named instead of being
// taken for a card without that data.
#include <string>

#include <nlohmann/json.hpp>

namespace reader_sim {

// Empty when every member of `card` (a parsed card file) is one a card file
// has, with a value of its type; otherwise what is wrong, with the key:
// "unknown key 'trak2' (...)", "'track2' must be text or null, not number".
std::string CardFileKeysProblem(const nlohmann::json& card);

}  // namespace reader_sim
