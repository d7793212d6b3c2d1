#pragma once
// Test support for the card reader service's trace object: a private device
// root with the trace settings, the service's static initialisation run in
// place of the program's, and a record of the framework's named values.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "test_root.h"

namespace tool_testing {

// The calls the trace object made to the framework's SetExtraValue.
struct ExtraValueCall {
  std::string key;
  std::string value;
  bool operator==(const ExtraValueCall&) const = default;
};
std::vector<ExtraValueCall> ExtraValueCalls();
void ClearExtraValueCalls();

// Path of the trace file the fixture configures.
inline constexpr const char* kTraceFile = "ATM/Trace/VELDRIXCE.log";

// Library folder of a test-only board library variant ("px7100_no_ada" ...).
std::string VariantDir(const std::string& name);

// Sets LogFilePath (unless `withTraceFile` is false) and, when `libraryDir`
// is given, ATM_LIB_DIR; then runs the service's static initialisation.
// TearDown releases area 5, deletes the trace object and unbinds the board,
// as the device object's destructor and process exit would.
class ServiceStaticsTest : public ::testing::Test {
 protected:
  void StartService(bool withTraceFile = true, const std::string& libraryDir = "");
  void TearDown() override;

  // The whole trace file ("" when there is none).
  std::string TraceText() const { return root_.ReadFile(kTraceFile); }
  // The trace file's lines, without their CR LF.
  std::vector<std::string> TraceLines() const;
  // Bytes of NVRAM system area 5 as its file holds them.
  std::string AreaBytes(std::size_t offset, std::size_t length) const;

  testing_support::TestRoot root_;
};

}  // namespace tool_testing
