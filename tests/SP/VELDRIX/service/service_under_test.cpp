/*
 * Runs the real service as a child process on its own test root, and lets a test configure it,
 * command it and read what it leaves behind. Settings go straight into the registry and simulator
 * actions go through atmctl, so neither needs a running service. Status() and the waits built on
 * it go through Send(), so they need Start() to have succeeded first. The trace and the NVRAM area
 * are read as files from the root.
 */
#include "service_under_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>

#include "os/registry.h"
#include "os/text.h"
#include "service_start.h"
#include "xfs_test_client.h"

namespace veldrix_test {
namespace {

constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\ATM\\DEVINFO\\IDC";
// Shared by every instance and thread of the test process; the atomic increment gives concurrent
// senders distinct ids to wait on.
std::atomic<std::int64_t> g_nextRequestId{1};

// A failed open marks the test as failed but does not end it; the caller still gets the key and
// goes on with it.
os::RegKey SettingsKey() {
  os::RegKey key;
  EXPECT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, kSettingsKey, true, key), os::RegStatus::Ok);
  return key;
}

}  // namespace

// Both parts must sit on the same line. The blank after the operation and the closing quote after
// the text make the matches exact: "07" does not match "070", nor "End" a longer text.
bool HasRecord(const std::string& eventLog, const std::string& operation, const std::string& text) {
  std::istringstream lines(eventLog);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("operation=" + operation + " ") != std::string::npos &&
        line.find("text=\"" + text + "\"") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The root is initialised before the two settings are written into its registry.
ServiceUnderTest::ServiceUnderTest() {
  const auto init = Atmctl({"root", "init"});
  EXPECT_EQ(init.exitCode, 0) << init.err;
  SetString("LogFilePath", "\\ATM\\Trace\\VELDRIXCE.log");
  SetDword("TraceLevel", 65535);
}

ServiceUnderTest::~ServiceUnderTest() {
  // Every run must end cleanly: exit code 0, and under a sanitizer no report.
  if (service_.pid() > 0 && !stopped_) {
    EXPECT_EQ(Stop(), 0) << "VELDRIXCE: " << service_.Errors();
  }
}

void ServiceUnderTest::SetDword(const std::string& name, DWORD value) {
  EXPECT_EQ(SettingsKey().SetDword(os::Utf8ToWide(name), value), os::RegStatus::Ok);
}

void ServiceUnderTest::SetString(const std::string& name, const std::string& value) {
  EXPECT_EQ(SettingsKey().SetString(os::Utf8ToWide(name), os::Utf8ToWide(value)), os::RegStatus::Ok);
}

void ServiceUnderTest::DeleteValue(const std::string& name) {
  EXPECT_EQ(SettingsKey().DeleteValue(os::Utf8ToWide(name)), os::RegStatus::Ok);
}

// A failed read gives an empty string, so a missing value looks the same as an empty one.
std::string ServiceUnderTest::GetString(const std::string& name) const {
  std::wstring value;
  if (SettingsKey().GetString(os::Utf8ToWide(name), value) != os::RegStatus::Ok) return {};
  return os::WideToUtf8(value);
}

// Ready means that one status command completes within 2000 ms; the device state in the reply is
// not looked at.
bool ServiceUnderTest::Start() {
  return testing_support::StartService(service_, "VELDRIXCE", kServiceName, [this] {
    return Send("Common.Status", nlohmann::json::object(), 0, 2000).completed;
  });
}

int ServiceUnderTest::Stop(int timeoutMs) {
  // Set before the stop is tried, so the destructor does not stop the service a second time even
  // if this attempt fails.
  stopped_ = true;
  return service_.Stop(timeoutMs);
}

Reply ServiceUnderTest::Send(const std::string& name, const nlohmann::json& payload, int timeoutMs,
                             int waitMs) const {
  // A connection of its own per command, so commands of several test threads
  // do not share one.
  testing_support::XfsTestClient client;
  if (!client.Connect(kServiceName, 0)) return {};
  const std::int64_t requestId = g_nextRequestId++;
  // A negative time-out becomes 0 here; cast directly to unsigned, -1 would turn into an enormous
  // one.
  if (!client.SendCommand(name, requestId, payload, static_cast<std::uint64_t>(std::max(timeoutMs, 0)))) return {};
  std::vector<nlohmann::json> pending;
  return testing_support::AwaitReply(client, requestId, waitMs, pending);
}

nlohmann::json ServiceUnderTest::Status() const {
  const Reply reply = Send("Common.Status");
  if (!reply.completed || !reply.payload.contains("xfs3")) return nlohmann::json::object();
  return reply.payload["xfs3"];
}

// A poll without a status record counts as not yet, and `check` is not called for it. Each poll
// may itself wait up to Send()'s default of 30000 ms, so the call can outlast `waitMs`.
bool ServiceUnderTest::WaitForStatus(const std::function<bool(const nlohmann::json&)>& check, int waitMs) const {
  return WaitUntil(
      [&] {
        const nlohmann::json status = Status();
        return !status.empty() && check(status);
      },
      waitMs);
}

bool ServiceUnderTest::WaitForDevice(int fwDevice, int waitMs) const {
  return WaitForStatus([fwDevice](const nlohmann::json& s) { return s.value("fwDevice", -1) == fwDevice; }, waitMs);
}

bool ServiceUnderTest::WaitForMedia(int fwMedia, int waitMs) const {
  return WaitForStatus([fwMedia](const nlohmann::json& s) { return s.value("fwMedia", -1) == fwMedia; }, waitMs);
}

testing_support::RunResult ServiceUnderTest::Atmctl(const std::vector<std::string>& args) const {
  return testing_support::RunProgram(testing_support::BinPath("atmctl"), args);
}

// `args` must not be empty, because the failure message reads its first element.
void ServiceUnderTest::Reader(const std::vector<std::string>& args) const {
  std::vector<std::string> full{"reader"};
  full.insert(full.end(), args.begin(), args.end());
  const auto result = Atmctl(full);
  EXPECT_EQ(result.exitCode, 0) << "atmctl reader " << args.front() << ": " << result.err;
}

std::string ServiceUnderTest::Trace() const { return root_.ReadFile("ATM/Trace/VELDRIXCE.log"); }

bool ServiceUnderTest::WaitForTrace(const std::string& text, int waitMs) const {
  return WaitUntil([&] { return Trace().find(text) != std::string::npos; }, waitMs);
}

std::string ServiceUnderTest::EventLog() const {
  const auto result = Atmctl({"nvram", "log"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

std::string ServiceUnderTest::Nvram(std::size_t offset, std::size_t length) const {
  const std::string area = root_.ReadFile("nvram/system5.bin");
  // All or nothing: offset 26 with length 7 needs an area of at least 33 bytes, otherwise the
  // result is empty rather than shortened.
  if (area.size() < offset + length) return {};
  return area.substr(offset, length);
}

}  // namespace veldrix_test
