#include "service_under_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "client.h"
#include "command_line.h"
#include "endpoint.h"
#include "os/registry.h"
#include "os/text.h"

namespace veldrix_test {
namespace {

constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\ATM\\DEVINFO\\IDC";
// Product pauses (200 ms polls, 50 ms waits, 500 ms library retries) run 20
// times faster; client time-outs and the close's thread wait stay real.
constexpr const char* kTimeScale = "0.05";

std::atomic<int> g_nextRequestId{1};

os::RegKey SettingsKey() {
  os::RegKey key;
  EXPECT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, kSettingsKey, true, key), os::RegStatus::Ok);
  return key;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int Reply::DeviceResult() const {
  if (completionCode == "success") return 0;
  const std::size_t open = errorDescription.rfind('(');
  if (open == std::string::npos) return 1;
  return std::atoi(errorDescription.c_str() + open + 1);
}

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

bool WaitUntil(const std::function<bool()>& condition, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    SleepMs(25);
  }
  return false;
}

std::size_t CountOf(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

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

std::string ServiceUnderTest::GetString(const std::string& name) const {
  std::wstring value;
  if (SettingsKey().GetString(os::Utf8ToWide(name), value) != os::RegStatus::Ok) return {};
  return os::WideToUtf8(value);
}

bool ServiceUnderTest::Start() {
  if (!service_.Start(testing_support::BinPath("VELDRIXCE"), {std::string("SERVICE:") + kServiceName},
                      {{"ATM_TIME_SCALE", kTimeScale}})) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!service_.Running()) return false;
    if (Send("Common.Status", nlohmann::json::object(), 0, 2000).completed) return true;
    SleepMs(50);
  }
  return false;
}

int ServiceUnderTest::Stop(int timeoutMs) {
  stopped_ = true;
  return service_.Stop(timeoutMs);
}

Reply ServiceUnderTest::Send(const std::string& name, const nlohmann::json& payload, int timeoutMs,
                             int waitMs) const {
  Reply reply;
  xfs_host::Client client;
  if (!client.Connect(xfs_host::EndpointPath(kServiceName))) return reply;

  const int requestId = g_nextRequestId++;
  if (!client.Send(xfs_host::CommandLine(name, requestId, payload, static_cast<std::uint64_t>(std::max(timeoutMs, 0))))) {
    return reply;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  std::string line;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !client.ReadLine(line, static_cast<int>(left.count()))) return reply;
    const nlohmann::json received = nlohmann::json::parse(line, nullptr, false);
    if (received.is_discarded()) continue;
    const nlohmann::json& h = received["header"];
    if (h.value("requestId", 0) != requestId) continue;
    const std::string type = h.value("type", "");
    if (type == "acknowledge" && h.contains("status")) {
      reply.completed = true;
      reply.completionCode = h.value("status", "");
      return reply;
    }
    if (type == "event") reply.events.push_back(received);
    if (type == "completion") {
      reply.completed = true;
      reply.completionCode = h.value("completionCode", "");
      reply.errorDescription = h.value("errorDescription", "");
      reply.payload = received.value("payload", nlohmann::json::object());
      if (reply.payload.is_object()) reply.errorCode = reply.payload.value("errorCode", "");
      return reply;
    }
  }
}

nlohmann::json ServiceUnderTest::Status() const {
  const Reply reply = Send("Common.Status");
  if (!reply.completed || !reply.payload.contains("xfs3")) return nlohmann::json::object();
  return reply.payload["xfs3"];
}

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

testing_support::RunResult ServiceUnderTest::Atmctl(const std::vector<std::string>& args) const {
  return testing_support::RunProgram(testing_support::BinPath("atmctl"), args);
}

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
  if (area.size() < offset + length) return {};
  return area.substr(offset, length);
}

}  // namespace veldrix_test
