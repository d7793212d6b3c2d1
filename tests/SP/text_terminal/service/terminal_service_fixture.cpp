/*
 * Runs the text terminal service and its simulator as child processes and acts both as the client
 * sending commands and as the person at the keys. A command goes out through Begin, which numbers
 * it, and Await collects the completion by that number, with received_ holding messages not yet
 * claimed. Keys and screen contents travel over the simulator's control socket instead. The two
 * paths are kept in step by polling, either for a simulator state or for one more line in the
 * service's trace.
 */
#include "terminal_service_fixture.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "control_client.h"
#include "os/device_root.h"
#include "os/local_socket.h"
#include "os/registry.h"
#include "os/text.h"
#include "os/winmsg.h"
#include "service_start.h"

namespace ttu_test {
namespace {

using nlohmann::json;

constexpr const char* kSettingsKey = "SOFTWARE\\ATM\\DEVINFO\\TTU";

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Passing true makes Open create a missing key, so GetString and GetSetting also leave an empty
// key behind when they look for one that is absent.
os::RegKey OpenKey(const std::string& key) {
  os::RegKey opened;
  EXPECT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, os::Utf8ToWide(key), true, opened), os::RegStatus::Ok);
  return opened;
}

}  // namespace

void TerminalServiceTest::SetUp() {
  const auto init = testing_support::RunProgram(testing_support::BinPath("atmctl"), {"root", "init"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  // Press and WaitForTrace rely on lines in the service's trace, so the level must let those lines
  // through.
  SetSetting("TraceLevel", 2);
}

void TerminalServiceTest::TearDown() {
  client_.Close();
  if (service_.pid() > 0) service_.Stop();
  // Also closes a simulator the service started by itself.
  if (!Control("state").empty()) {
    Control("close");
    // An empty answer means that no simulator replies any more.
    WaitUntil([this] { return Control("state").empty(); }, 10000);
  }
  for (auto& simulator : simulators_) simulator->Stop();
  if (pinPad_.pid() > 0) pinPad_.Stop();
}

void TerminalServiceTest::SetSetting(const std::string& name, DWORD value) {
  EXPECT_EQ(OpenKey(kSettingsKey).SetDword(os::Utf8ToWide(name), value), os::RegStatus::Ok);
}

void TerminalServiceTest::SetSetting(const std::string& name, const std::string& value) {
  SetString(kSettingsKey, name, value);
}

void TerminalServiceTest::SetString(const std::string& key, const std::string& name, const std::string& value) {
  EXPECT_EQ(OpenKey(key).SetString(os::Utf8ToWide(name), os::Utf8ToWide(value)), os::RegStatus::Ok);
}

// The marker keeps an absent value apart from one stored as an empty string.
std::string TerminalServiceTest::GetString(const std::string& key, const std::string& name) const {
  std::wstring value;
  if (OpenKey(key).GetString(os::Utf8ToWide(name), value) != os::RegStatus::Ok) return "<missing>";
  return os::WideToUtf8(value);
}

DWORD TerminalServiceTest::GetSetting(const std::string& name) const {
  DWORD value = 0xFFFFFFFF;
  OpenKey(kSettingsKey).GetDword(os::Utf8ToWide(name), value);
  return value;
}

void TerminalServiceTest::StartSimulator() {
  // Stored before it is started, so TearDown still reaches it when an assertion below leaves this
  // helper early. A failed ASSERT ends only the helper, not the test that called it.
  simulators_.push_back(std::make_unique<testing_support::ChildProcess>());
  ASSERT_TRUE(simulators_.back()->Start(testing_support::BinPath("vexbox"), {"--headless"}));
  ASSERT_TRUE(WaitUntil([this] { return !Control("state").empty(); })) << simulators_.back()->Errors();
}

void TerminalServiceTest::StartPinPad() {
  ASSERT_TRUE(pinPad_.Start(testing_support::BinPath("mypinpad"), {}));
  ASSERT_TRUE(WaitUntil([] { return os::FindWindowByTitle("MyPinPad") != os::kNoWindow; }));
}

bool TerminalServiceTest::StartService() {
  // A connection alone is not enough: the service counts as up once it has also completed a
  // command. These status commands use up request ids, so a test's own first id is not 1.
  return testing_support::StartService(service_, "QL_DOD4OR", kService,
                                       [this] { return client_.Connect(kService, 200) && Send("Common.Status").completed; });
}

int TerminalServiceTest::RunServiceThatFailsToOpen() {
  if (!service_.Start(testing_support::BinPath("QL_DOD4OR"), {std::string("SERVICE:") + kService},
                      {{"ATM_TIME_SCALE", testing_support::kServiceTimeScale}})) {
    // A start that fails gives the same -1 as a run that does not end in time.
    return -1;
  }
  return service_.Wait(30000);
}

void TerminalServiceTest::KillService() {
  // kill() treats 0 and negative pids as groups of processes, so the pid must be positive before
  // the signal is sent.
  ASSERT_GT(service_.pid(), 0);
  ASSERT_EQ(kill(service_.pid(), SIGKILL), 0);
  EXPECT_EQ(service_.Wait(10000), -1);  // ended by the signal, or still running
  ASSERT_FALSE(service_.Running()) << "the killed service did not end";
  client_.Close();
  // Leftover messages belong to the dead connection. nextRequestId_ keeps counting, so ids stay
  // distinct after a restart.
  received_.clear();
}

std::int64_t TerminalServiceTest::Begin(const std::string& name, const json& payload, std::uint64_t timeoutMs) {
  const std::int64_t id = nextRequestId_++;
  EXPECT_TRUE(client_.SendCommand(name, id, payload, timeoutMs)) << name;
  return id;
}

Reply TerminalServiceTest::Await(std::int64_t requestId, int waitMs) {
  return testing_support::AwaitReply(client_, requestId, waitMs, received_);
}

Reply TerminalServiceTest::Send(const std::string& name, const json& payload, std::uint64_t timeoutMs) {
  return Await(Begin(name, payload, timeoutMs));
}

json TerminalServiceTest::Status() {
  const Reply reply = Send("Common.Status");
  // value() throws on JSON that is not an object, so a reply without a payload object becomes an
  // empty object and callers fall back to their defaults.
  return reply.payload.is_object() ? reply.payload.value("xfs3", json::object()) : json::object();
}

bool TerminalServiceTest::WaitForDevice(int fwDevice, int waitMs) {
  return WaitUntil([&] { return Status().value("fwDevice", -1) == fwDevice; }, waitMs);
}

std::int64_t TerminalServiceTest::StartRead(const json& payload, std::uint64_t timeoutMs) {
  const std::int64_t id = Begin("TextTerminal.Read", payload, timeoutMs);
  // Returning earlier would let a test press keys before the simulator shows a read in progress.
  EXPECT_TRUE(WaitUntil([this] { return SimState("reading") == "1"; })) << "the read did not start";
  return id;
}

void TerminalServiceTest::Press(const std::string& control, const std::string& marker) {
  // Counted before the key is sent, because the service may log it before Control returns.
  // Comparing counts also lets a marker repeat: with two such lines already present, the wait ends
  // at the third.
  const std::size_t before = marker.empty() ? 0 : TraceCount(marker);
  const std::string answer = Control(control);
  ASSERT_EQ(answer.rfind("ok", 0), 0u) << control << ": " << answer;
  if (marker.empty()) {
    SleepMs(200);  // a key the service ignores leaves no trace to wait for
    return;
  }
  ASSERT_TRUE(WaitUntil([&] { return TraceCount(marker) > before; })) << control << " was not handled: " << marker;
}

Reply TerminalServiceTest::TypeAndEnter(std::int64_t read, const std::string& digits) {
  // Each key waits for its own trace line before the next is sent: "12" becomes "type 1", a wait,
  // "type 2", a wait, and then Enter.
  for (const char digit : digits) Press(std::string("type ") + digit, kKeyPressed);
  Press("key enter", "Enter Key Pressed");
  return Await(read);
}

std::string TerminalServiceTest::Control(const std::string& command) const {
  std::string answer;
  // The call's result is dropped; callers tell that nothing replied by the answer staying empty.
  vexbox::AskTerminal(command, answer);
  return answer;
}

std::string TerminalServiceTest::SimState(const std::string& name) const {
  std::istringstream in(Control("state"));
  for (std::string line; std::getline(in, line);) {
    // The "=" is part of the match, so asking for "read" does not pick up "reading=1", while
    // "reading" yields "1".
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return "<none>";
}

std::vector<std::string> TerminalServiceTest::Screen() const {
  std::istringstream in(Control("screen"));
  std::vector<std::string> rows;
  std::string line;
  std::getline(in, line);  // "ok"
  while (std::getline(in, line)) rows.push_back(line);
  return rows;
}

std::string TerminalServiceTest::ScreenRow(int row) const {
  const auto rows = Screen();
  // The negative test comes first, since the cast would turn -1 into a huge index.
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return "<no row>";
  // Trailing blanks carry nothing.
  std::string text = rows[static_cast<std::size_t>(row)];
  // "AB  " has its last non-blank at 1 and is cut to length 2. In a blank row the search gives
  // npos, and adding 1 wraps to 0, which erases everything.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool TerminalServiceTest::RowShows(int row, const std::string& text) const {
  return WaitUntil([&] { return ScreenRow(row) == text; }, 5000);
}

std::size_t TerminalServiceTest::TraceCount(const std::string& text) const { return CountOf(Trace(), text); }

bool TerminalServiceTest::WaitForTrace(const std::string& text, int waitMs) const {
  return WaitUntil([&] { return Trace().find(text) != std::string::npos; }, waitMs);
}

}  // namespace ttu_test
