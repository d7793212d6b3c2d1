#pragma once
// Typed access to the fields of a command payload. A missing or null field
// reads as "absent" (std::nullopt / nullptr); a field of the wrong type or
// out of range records an error, which the command turns into invalidData.
// Not thread-safe; one reader per command.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace xfs_host {

class PayloadReader {
 public:
  // `object` must outlive the reader.
  explicit PayloadReader(const nlohmann::json& object);
  PayloadReader(const PayloadReader&) = delete;
  PayloadReader& operator=(const PayloadReader&) = delete;

  // A reader of the object field `field` (absent: an empty object) whose
  // errors count as this reader's.
  PayloadReader Sub(const char* field);

  std::optional<bool> Bool(const char* field);
  std::optional<std::int64_t> Integer(const char* field, std::int64_t min, std::int64_t max);
  std::optional<std::string> String(const char* field);
  // A string that must be one of `allowed`.
  std::optional<std::string> OneOf(const char* field, std::initializer_list<const char*> allowed);
  // Bytes of a base64 string field.
  std::optional<std::vector<std::uint8_t>> Bytes(const char* field);
  const nlohmann::json* Object(const char* field);
  const nlohmann::json* Array(const char* field);

  // Records "<field> is required" unless `present`.
  void Require(bool present, const char* field);
  // Records an error (the first one is kept).
  void Fail(const std::string& message);
  bool ok() const { return errorSink_->empty(); }
  const std::string& error() const { return *errorSink_; }
  // The dotted name of a field, for messages.
  std::string Name(const char* field) const;

 private:
  PayloadReader(const nlohmann::json& object, std::string path, std::string* errorSink);
  const nlohmann::json* Find(const char* field) const;

  const nlohmann::json& object_;
  std::string path_;
  std::string error_;
  std::string* errorSink_;  // the root reader's error_
};

}  // namespace xfs_host
