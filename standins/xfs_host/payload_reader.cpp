/*
 * Turns the fields of one JSON command payload into typed values, keeping an absent field apart
 * from a bad one. Each typed getter looks its field up through Find, checks the JSON type and
 * either returns the value or records a message through Fail. A reader made by Sub writes to the
 * same error string as its parent, so a command can read its whole payload first and check ok()
 * once at the end.
 */
#include "payload_reader.h"

#include <nlohmann/json.hpp>

#include "base64.h"

namespace xfs_host {

using nlohmann::json;

namespace {
// Static because a reader keeps only a reference to its object; a temporary would be gone as soon
// as Sub returned.
const json& EmptyObject() {
  static const json empty = json::object();
  return empty;
}
}  // namespace

PayloadReader::PayloadReader(const json& object) : object_(object), errorSink_(&error_) {}

PayloadReader::PayloadReader(const json& object, std::string path, std::string* errorSink)
    : object_(object), path_(std::move(path)), errorSink_(errorSink) {}

// The result points at this reader's error string and must not outlive it. When the field has the
// wrong type, Object has already recorded that, and the empty object makes the inner fields read
// as absent.
PayloadReader PayloadReader::Sub(const char* field) {
  const json* child = Object(field);
  return PayloadReader(child ? *child : EmptyObject(), Name(field), errorSink_);
}

// With path_ "card", the field "track" becomes "card.track"; at the root it stays "track".
std::string PayloadReader::Name(const char* field) const { return path_.empty() ? field : path_ + "." + field; }

void PayloadReader::Fail(const std::string& message) {
  if (errorSink_->empty()) *errorSink_ = message;
}

void PayloadReader::Require(bool present, const char* field) {
  if (!present) Fail(Name(field) + " is required");
}

const json* PayloadReader::Find(const char* field) const {
  // A payload that is not an object reads as one without fields, and no error is recorded here.
  if (!object_.is_object()) return nullptr;
  const auto it = object_.find(field);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<bool> PayloadReader::Bool(const char* field) {
  const json* v = Find(field);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    Fail(Name(field) + " must be a boolean");
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::int64_t> PayloadReader::Integer(const char* field, std::int64_t min, std::int64_t max) {
  const json* v = Find(field);
  if (!v) return std::nullopt;
  // The INT64_MAX test must come before the signed reads: 18446744073709551615 would otherwise
  // convert to -1 and could pass the range check. A number written as 1.0 is a float and is
  // refused.
  if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX) ||
      v->get<std::int64_t>() < min || v->get<std::int64_t>() > max) {
    Fail(Name(field) + " must be an integer from " + std::to_string(min) + " to " + std::to_string(max));
    return std::nullopt;
  }
  return v->get<std::int64_t>();
}

std::optional<std::string> PayloadReader::String(const char* field) {
  const json* v = Find(field);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    Fail(Name(field) + " must be a string");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::string> PayloadReader::OneOf(const char* field, std::initializer_list<const char*> allowed) {
  auto value = String(field);
  if (!value) return std::nullopt;
  for (const char* a : allowed) {
    if (*value == a) return value;
  }
  std::string list;
  for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
  Fail(Name(field) + " must be one of " + list);
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> PayloadReader::Bytes(const char* field) {
  auto text = String(field);
  if (!text) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  if (!Base64Decode(*text, bytes)) {
    Fail(Name(field) + " must be base64");
    return std::nullopt;
  }
  return bytes;
}

const json* PayloadReader::Object(const char* field) {
  const json* v = Find(field);
  // Null comes back both for an absent field and for a wrong type; only the latter leaves an
  // error.
  if (v && !v->is_object()) {
    Fail(Name(field) + " must be an object");
    return nullptr;
  }
  return v;
}

const json* PayloadReader::Array(const char* field) {
  const json* v = Find(field);
  if (v && !v->is_array()) {
    Fail(Name(field) + " must be an array");
    return nullptr;
  }
  return v;
}

}  // namespace xfs_host
