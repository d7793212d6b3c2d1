// The base of every text terminal device object.
#include <cstring>

#include "GVTtu30.h"

CGVOperatorPanel::CGVOperatorPanel(const char* serviceName) : m_BaseStatus{} {
  std::memset(serviceName_, 0, sizeof serviceName_);
  if (serviceName) std::strncpy(serviceName_, serviceName, sizeof serviceName_ - 1);
}

CGVOperatorPanel::~CGVOperatorPanel() = default;

// This terminal has no display light to switch.
LONG CGVOperatorPanel::Displight(int /*on*/) { return 0; }

const char* CGVOperatorPanel::ServiceName() const { return serviceName_; }
