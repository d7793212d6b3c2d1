#pragma once
// Reading a JSON object given on the command line.
#include <string>

#include <nlohmann/json.hpp>

namespace atmctl {

// Parses `text` as a JSON object. False with `problem` naming where and why
// it is not one: "line 1, column 15: unexpected end of input; expected '}'",
// or "not an object but an array".
bool ParseJsonObject(const std::string& text, nlohmann::json& object, std::string& problem);

}  // namespace atmctl
