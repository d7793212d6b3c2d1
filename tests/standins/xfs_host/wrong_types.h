#pragma once
// Payloads with one field of the wrong type, for checking that a command
// refuses each of them.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

struct WrongTypeCase {
  std::string where;        // the field's path and the value put there, for messages
  nlohmann::json payload;
};

// For every field of `valid` (members of nested objects and array elements
// too), copies of `valid` with that field replaced by a value of each other
// JSON type: text, integer, fraction, boolean, array, object. Null is left
// out, since it reads as an absent field.
std::vector<WrongTypeCase> WrongTypeCases(const nlohmann::json& valid);

}  // namespace testing_support
