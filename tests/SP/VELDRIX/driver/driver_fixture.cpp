/*
 * Prepares a driver for each test and turns what it left behind into values a test can compare.
 * SetUp starts the service and its trace before building the driver, and TearDown undoes this in
 * reverse. The views read records that outlive a single call: ForgetReports empties the error
 * reports and library calls, but not the trace or the event records.
 */
#include "driver_fixture.h"

#include "CTool.h"
#include "event_log.h"
#include "os/clock.h"

namespace driver_testing {

void DriverTest::SetUp() {
  StartService();
  g_pTool->SetTraceLevel(65535);
  os::SetTimeScaleForTesting(0.01);
  drv_ = std::make_unique<CSorvekDrv>();
}

void DriverTest::TearDown() {
  drv_.reset();
  ServiceStaticsTest::TearDown();
}

void DriverTest::Open() {
  ASSERT_EQ(drv_->OpenDevice(L"COM1", 9600, 0), KD_DEV_RET_OK);
  ForgetReports();
}

void DriverTest::ForgetReports() {
  tool_testing::ClearExtraValueCalls();
  reader_sim::ClearCalls();
}

std::vector<std::pair<std::string, std::string>> DriverTest::Reports() const {
  std::vector<std::pair<std::string, std::string>> reports;
  for (const auto& call : tool_testing::ExtraValueCalls()) {
    if (call.key == "ErrorCode") reports.emplace_back(call.value, "");
    // A description belongs to the error code written just before it; one with no code ahead of it
    // is dropped.
    if (call.key == "Description" && !reports.empty()) reports.back().second = call.value;
  }
  return reports;
}

std::vector<std::string> DriverTest::ReportedCodes() const {
  std::vector<std::string> codes;
  for (const auto& [code, description] : Reports()) codes.push_back(code);
  return codes;
}

std::vector<std::string> DriverTest::EventRecords(const std::string& text) const {
  std::vector<board_files::EventRecord> records;
  EXPECT_TRUE(board_files::ReadEventRecords(records));
  // The record keeps the first 16 characters of an event text.
  const std::string head = text.substr(0, 16);
  std::vector<std::string> matching;
  for (const auto& r : records) {
    // The text starts at byte 15, after the code field; the size check keeps compare from throwing
    // on a shorter record.
    if (r.bytes.size() >= 15 && r.bytes.compare(15, head.size(), head) == 0) matching.push_back(r.bytes);
  }
  return matching;
}

int DriverTest::TraceCount(const std::string& text) const {
  const std::string trace = TraceText();
  int count = 0;
  for (std::size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++count;
  return count;
}

}  // namespace driver_testing
