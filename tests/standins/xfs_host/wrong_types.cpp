/*
 * Builds every payload that differs from a valid one by a single field of the wrong type, and
 * checks that a command refuses each of them before it reaches the device. WrongTypeCases starts
 * Collect at each top-level member, and Collect descends from there through objects and arrays.
 * ExpectEveryWrongTypeRefused sends the results through the caller's callbacks.
 */
#include "wrong_types.h"

#include <gtest/gtest.h>

namespace testing_support {
namespace {

using nlohmann::json;

// Holds one value per type, so a field of one of these types gets five cases and a null field all
// six.
const json& Replacements() {
  static const json values = json::array({"text", 7, 2.5, true, json::array({1}), json{{"a", 1}}});
  return values;
}

// Whether a replacement is of another type than `original`. An integer and
// a fraction count as different types; a non-negative integer is one type
// whether signed or not.
bool OtherType(const json& original, const json& replacement) {
  // A parsed 5 is stored as unsigned but the literal 7 above as signed; without folding the two, 7
  // would count as a wrong type for 5.
  auto kind = [](const json& v) {
    if (v.is_number_integer()) return json::value_t::number_integer;
    return v.type();
  };
  return kind(original) != kind(replacement);
}

// A container is first replaced whole, then its members one by one: {"a":{"b":1}} gives five cases
// for /a and five for /a/b. `root` itself is never changed, so `value` stays valid throughout.
void Collect(const json& root, const json::json_pointer& at, std::vector<WrongTypeCase>& out) {
  const json& value = root.at(at);
  for (const auto& replacement : Replacements()) {
    if (!OtherType(value, replacement)) continue;
    json changed = root;
    changed[at] = replacement;
    out.push_back({at.to_string() + " = " + replacement.dump(), std::move(changed)});
  }
  if (value.is_object()) {
    for (const auto& item : value.items()) Collect(root, at / item.key(), out);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) Collect(root, at / i, out);
  }
}

}  // namespace

std::vector<WrongTypeCase> WrongTypeCases(const json& valid) {
  std::vector<WrongTypeCase> cases;
  for (const auto& item : valid.items()) Collect(valid, json::json_pointer("/" + item.key()), cases);
  return cases;
}

void ExpectEveryWrongTypeRefused(
    const std::string& name, const json& valid,
    const std::function<std::string(const std::string& name, const json& payload)>& completionCode,
    const std::function<std::size_t()>& deviceCalls) {
  SCOPED_TRACE(name);
  // The valid payload must get past the checks first, or the refusals below would prove nothing
  // about the types.
  EXPECT_NE(completionCode(name, valid), "invalidData") << valid;
  // Counted after the valid command, which may itself have reached the device.
  const std::size_t calls = deviceCalls();
  for (const auto& wrong : WrongTypeCases(valid)) {
    EXPECT_EQ(completionCode(name, wrong.payload), "invalidData") << wrong.where;
  }
  EXPECT_EQ(deviceCalls(), calls);
}

}  // namespace testing_support
