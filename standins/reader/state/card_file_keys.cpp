/*
 * Walks a parsed card depth first and stops at the first problem, an empty string meaning none.
 * Members holds one object against a table of keys and checks; Chip, Responses and Response are
 * checks that lead back to it one level down, with a longer key path. Absent members pass, and
 * hexadecimal text is left to CardFromJson, which ParseCardJson calls afterwards.
 */
#include "card_file_keys.h"

#include <functional>
#include <map>

namespace reader_sim {
namespace {

using nlohmann::json;
using Check = std::function<std::string(const std::string& key, const json& value)>;

std::string Expected(const std::string& key, const json& value, const char* what) {
  return "'" + key + "' must be " + what + ", not " + value.type_name();
}

std::string Text(const std::string& key, const json& value) {
  return value.is_string() ? "" : Expected(key, value, "text");
}

std::string TextOrNull(const std::string& key, const json& value) {
  return value.is_string() || value.is_null() ? "" : Expected(key, value, "text or null");
}

// Every member of `object` must be one of `allowed`, each passing its check.
std::string Members(const std::string& where, const json& object, const std::map<std::string, Check>& allowed) {
  for (const auto& [key, value] : object.items()) {
    const auto known = allowed.find(key);
    if (known == allowed.end()) {
      std::string names;
      for (const auto& entry : allowed) names += (names.empty() ? "" : ", ") + entry.first;
      // `where` ends in a dot, cut off for the list: 'art' under "chip." gives "unknown key
      // 'chip.art' (chip has atr, default_response, responses)", in the map's sorted order.
      return "unknown key '" + where + key + "' (" + (where.empty() ? "a card" : where.substr(0, where.size() - 1)) +
             " has " + names + ")";
    }
    if (std::string problem = known->second(where + key, value); !problem.empty()) return problem;
  }
  return "";
}

std::string Response(const std::string& key, const json& value) {
  // items() also walks a list, so without this test an empty list would pass.
  if (!value.is_object()) return Expected(key, value, "an object");
  return Members(key + ".", value, {{"command", Text}, {"response", Text}});
}

std::string Responses(const std::string& key, const json& value) {
  if (!value.is_array()) return Expected(key, value, "a list");
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Indexes count from zero: the second entry's command is named "chip.responses[1].command".
    if (std::string problem = Response(key + "[" + std::to_string(i) + "]", value[i]); !problem.empty()) {
      return problem;
    }
  }
  return "";
}

std::string Chip(const std::string& key, const json& value) {
  // CardFromJson reads null like an absent chip.
  if (value.is_null()) return "";
  if (!value.is_object()) return Expected(key, value, "an object or null");
  return Members(key + ".", value, {{"atr", Text}, {"responses", Responses}, {"default_response", Text}});
}

}  // namespace

std::string CardFileKeysProblem(const json& card) {
  if (!card.is_object()) return "a card must be a JSON object";
  // The description is accepted here, but CardFromJson does not keep it.
  return Members("", card, {{"description", Text}, {"track1", TextOrNull}, {"track2", TextOrNull},
                            {"track3", TextOrNull}, {"chip", Chip}});
}

}  // namespace reader_sim
