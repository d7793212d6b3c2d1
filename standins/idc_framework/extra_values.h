#pragma once
// The named values a device sets with SetExtraValue ("ErrorCode",
// "Description"), shown with the status. Process-wide; thread-safe.
#include <map>
#include <mutex>
#include <string>

namespace idc_framework {

class ExtraValues {
 public:
  static ExtraValues& Instance();
  // Stores `value` under `key`, replacing an earlier value.
  void Set(const std::string& key, const std::string& value);
  std::map<std::string, std::string> Snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

}  // namespace idc_framework
