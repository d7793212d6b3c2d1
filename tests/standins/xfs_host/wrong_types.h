#pragma once
// Payloads with one field of the wrong type, for checking that a command
// refuses each of them.
#include <cstddef>
#include <functional>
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

// Sends command `name` with `valid`, which must not be refused as
// invalidData, then with each of its WrongTypeCases, each of which must be;
// `deviceCalls` must not change while those run. `completionCode` sends one
// command and returns its completion code.
void ExpectEveryWrongTypeRefused(
    const std::string& name, const nlohmann::json& valid,
    const std::function<std::string(const std::string& name, const nlohmann::json& payload)>& completionCode,
    const std::function<std::size_t()>& deviceCalls);

}  // namespace testing_support
