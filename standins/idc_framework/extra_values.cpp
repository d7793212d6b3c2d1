#include "extra_values.h"

namespace idc_framework {

ExtraValues& ExtraValues::Instance() {
  static ExtraValues instance;
  return instance;
}

void ExtraValues::Set(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  values_[key] = value;
}

std::map<std::string, std::string> ExtraValues::Snapshot() const {
  std::lock_guard lock(mutex_);
  return values_;
}

}  // namespace idc_framework
