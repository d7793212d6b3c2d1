// The base of every card reader device object.
#include <cstring>

#include "GVIdc30.h"

CGVCardReader::CGVCardReader(const char* serviceName) {
  std::memset(serviceName_, 0, sizeof serviceName_);
  if (serviceName) std::strncpy(serviceName_, serviceName, sizeof serviceName_ - 1);
}

CGVCardReader::~CGVCardReader() = default;

const char* CGVCardReader::ServiceName() const { return serviceName_; }
