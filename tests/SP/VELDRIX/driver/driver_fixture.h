#pragma once
// A reader driver over the simulated reader library, with the service's real
// trace object and board stand-in in a private device root, and views of what
// the driver reported: error codes, event records, trace lines and the
// library calls it made.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CSorvekDrv.h"
#include "reader_test_support.h"
#include "tool_fixture.h"

namespace driver_testing {

class DriverTest : public tool_testing::ServiceStaticsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the driver on COM1 and forgets what the open reported.
  void Open();
  // Forgets error codes and library calls made so far.
  void ForgetReports();

  // (code, description) of every WriteErrorCode since the last ForgetReports.
  std::vector<std::pair<std::string, std::string>> Reports() const;
  std::vector<std::string> ReportedCodes() const;
  // Event records (31 bytes) whose text starts with `text`.
  std::vector<std::string> EventRecords(const std::string& text) const;
  int TraceCount(const std::string& text) const;
  bool TraceHas(const std::string& text) const { return TraceCount(text) > 0; }

  std::unique_ptr<CSorvekDrv> drv_;
};

// Event record fields (without the time bytes).
inline char RecordKind(const std::string& r) { return r.empty() ? 0 : r[0]; }
inline std::string RecordOperation(const std::string& r) { return r.substr(6, 2); }
inline std::string RecordCode(const std::string& r) { return r.substr(8, 7); }

}  // namespace driver_testing
