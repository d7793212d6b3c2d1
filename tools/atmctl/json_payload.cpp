#include "json_payload.h"

namespace atmctl {
namespace {

// The parser's message reduced to what helps the person who typed the text:
// "[json.exception.parse_error.101] parse error at line 1, column 15: syntax
// error while parsing object - unexpected end of input; expected '}'"
// becomes "line 1, column 15: unexpected end of input; expected '}'".
std::string Reason(const std::string& message) {
  std::string text = message;
  if (const auto at = text.find("parse error at "); at != std::string::npos) text = text.substr(at + 15);
  const auto colon = text.find(": ");
  const auto dash = text.find(" - ");
  if (colon != std::string::npos && dash != std::string::npos && dash > colon) {
    text = text.substr(0, colon + 2) + text.substr(dash + 3);
  }
  return text;
}

}  // namespace

bool ParseJsonObject(const std::string& text, nlohmann::json& object, std::string& problem) {
  try {
    object = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    problem = Reason(error.what());
    return false;
  }
  if (!object.is_object()) {
    problem = "not an object but " + (object.is_array() ? std::string("an array") : "a " + std::string(object.type_name()));
    return false;
  }
  return true;
}

}  // namespace atmctl
