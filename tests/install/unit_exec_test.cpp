// Each installed systemd unit, started the way systemd would without systemd:
// its ExecStart line as written (instance name filled in, the /usr prefix
// taken from the test's install tree), its Environment= (with the device root
// moved to a private folder), and a notification socket in NOTIFY_SOCKET.
// The program must report READY=1 only once its endpoint takes connections,
// and end cleanly on SIGTERM within the unit's TimeoutStopSec.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_root.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::TestRoot;

const char* const kUnitRoot = "/var/lib/atm";

// The install tree of this build folder (the fixture atm_install_tree).
fs::path InstallTree() { return ATM_INSTALL_DESTDIR; }

struct Unit {
  std::string type;
  std::vector<std::string> execStart;
  std::map<std::string, std::string> environment;
  int timeoutStopSec = 90;  // systemd's default
};

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t\r");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The [Service] settings the test needs, with %i replaced by `instance`.
Unit ReadUnit(const fs::path& file, const std::string& instance) {
  Unit unit;
  std::ifstream in(file);
  std::string line, section;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    if (section != "[Service]") continue;
    for (auto at = line.find("%i"); at != std::string::npos; at = line.find("%i")) line.replace(at, 2, instance);
    const auto equals = line.find('=');
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "Type") unit.type = value;
    if (key == "TimeoutStopSec") unit.timeoutStopSec = std::stoi(value);
    if (key == "ExecStart") {
      std::istringstream words(value);
      for (std::string word; words >> word;) unit.execStart.push_back(word);
    }
    if (key == "Environment") {
      const auto inner = value.find('=');
      unit.environment[value.substr(0, inner)] = value.substr(inner + 1);
    }
  }
  return unit;
}

// A datagram socket that takes sd_notify messages with the sender's pid.
class NotifySocket {
 public:
  explicit NotifySocket(const fs::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    const int on = 1;
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
          ::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) == 0;
  }
  ~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  // Messages seen from processes other than the one waited for.
  const std::vector<std::string>& strangers() const { return strangers_; }

  // Waits up to `ms` for a message from `pid` that holds `text` on a line of its own.
  bool WaitFor(pid_t pid, const std::string& text, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char data[4096];
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      iovec vector{data, sizeof(data) - 1};
      msghdr message{};
      message.msg_iov = &vector;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof(control);
      const ssize_t size = ::recvmsg(fd_, &message, 0);
      if (size < 0) continue;
      pid_t sender = -1;
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
          ucred credentials{};
          std::memcpy(&credentials, CMSG_DATA(c), sizeof(credentials));
          sender = credentials.pid;
        }
      }
      const std::string body = "\n" + std::string(data, static_cast<std::size_t>(size)) + "\n";
      if (sender != pid) {
        strangers_.push_back(std::to_string(sender) + ": " + body);
        continue;
      }
      if (body.find("\n" + text + "\n") != std::string::npos) return true;
    }
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool ok_ = false;
  std::vector<std::string> strangers_;
};

bool Connectable(const fs::path& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

// The port of the publisher address in atmhub's state file
// ({"publisher":"ws://127.0.0.1:5846/xfs4iot/v1.0/",...}), 0 when there is none.
int HubPort(const fs::path& stateFile) {
  std::ifstream in(stateFile);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto scheme = content.find("://");
  const auto colon = scheme == std::string::npos ? scheme : content.find(':', scheme + 3);
  return colon == std::string::npos ? 0 : std::atoi(content.c_str() + colon + 1);
}

bool TcpConnectable(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

// A local endpoint (a socket in the root), or for atmhub, whose endpoint is
// a TCP port, the state file that names it.
bool EndpointListens(const fs::path& root, const std::string& endpoint) {
  if (endpoint.ends_with(".json")) {
    const int port = HubPort(root / endpoint);
    return port > 0 && TcpConnectable(port);
  }
  return Connectable(root / endpoint);
}

class UnitExec : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(InstallTree() / "usr/bin/atmctl")) << "no install tree in " << InstallTree();
    // Only the unit's environment may point the programs anywhere.
    for (const char* name : {"ATM_LIB_DIR", "ATM_CONFIG_DIR", "ATM_TIME_SCALE"}) ::unsetenv(name);
    const auto init = testing_support::RunProgram((InstallTree() / "usr/bin/atmctl").string(), {"root", "init"},
                                                  {{"ATM_ROOT", root_.path().string()}});
    ASSERT_EQ(init.exitCode, 0) << init.err;
  }

  // Starts the unit like systemd and checks its readiness; the child runs on.
  void StartUnit(const std::string& unitName, const std::string& instance, const std::string& endpoint,
                 ChildProcess& child, Unit& unit) {
    unit = ReadUnit(InstallTree() / "usr/lib/systemd/system" / unitName, instance);
    ASSERT_EQ(unit.type, "notify") << unitName;
    ASSERT_FALSE(unit.execStart.empty()) << unitName;
    ASSERT_EQ(unit.environment["ATM_ROOT"], kUnitRoot) << unitName;
    ASSERT_EQ(unit.execStart[0].rfind("/usr/bin/", 0), 0u) << unit.execStart[0];

    std::map<std::string, std::string> environment = unit.environment;
    environment["ATM_ROOT"] = root_.path().string();
    environment["NOTIFY_SOCKET"] = notifyPath_.string();
    const std::vector<std::string> args(unit.execStart.begin() + 1, unit.execStart.end());
    ASSERT_TRUE(child.Start((InstallTree() / unit.execStart[0].substr(1)).string(), args, environment));
    ASSERT_TRUE(notify_.WaitFor(child.pid(), "READY=1", 20000))
        << unitName << " sent no READY=1\n" << child.Errors();
    EXPECT_TRUE(EndpointListens(root_.path(), endpoint)) << unitName << " was ready before " << endpoint << " listened";
  }

  void StopUnit(const std::string& unitName, ChildProcess& child, const Unit& unit) {
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    EXPECT_TRUE(notify_.WaitFor(child.pid(), "STOPPING=1", unit.timeoutStopSec * 1000)) << unitName;
    EXPECT_EQ(child.Wait(unit.timeoutStopSec * 1000), 0)
        << unitName << " did not end cleanly within TimeoutStopSec=" << unit.timeoutStopSec << "\n"
        << child.Errors();
    EXPECT_TRUE(notify_.strangers().empty()) << "a process other than the unit's spoke for it: "
                                             << notify_.strangers().front();
  }

  TestRoot root_;
  fs::path notifyPath_ = root_.path() / "notify.sock";
  NotifySocket notify_{notifyPath_};
};

struct UnitCase {
  const char* unit;
  const char* instance;
  const char* endpoint;
  bool afterSimulator;  // as on a simulator rig: the simulator's unit runs first
  bool startsSimulator;  // without one, the service starts the simulator itself
};

void PrintTo(const UnitCase& unitCase, std::ostream* out) { *out << unitCase.unit; }

const UnitCase kSimulator{"atm-terminal-simulator.service", "", "devices/terminal.sock", false, false};

class UnitExecCase : public UnitExec, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(UnitExecCase, IsReadyOnceItsEndpointListensAndStopsCleanlyOnSigterm) {
  ASSERT_TRUE(notify_.ok());
  const UnitCase& unitCase = GetParam();
  ChildProcess simulator, program;
  Unit simulatorUnit, unit;
  if (unitCase.afterSimulator) {
    ASSERT_NO_FATAL_FAILURE(StartUnit(kSimulator.unit, kSimulator.instance, kSimulator.endpoint, simulator, simulatorUnit));
  }
  ASSERT_NO_FATAL_FAILURE(StartUnit(unitCase.unit, unitCase.instance, unitCase.endpoint, program, unit));
  ASSERT_NO_FATAL_FAILURE(StopUnit(unitCase.unit, program, unit));
  if (unitCase.afterSimulator) {
    ASSERT_NO_FATAL_FAILURE(StopUnit(kSimulator.unit, simulator, simulatorUnit));
  }
  if (unitCase.startsSimulator) {
    const auto close = testing_support::RunProgram((InstallTree() / "usr/bin/atmctl").string(), {"terminal", "close"},
                                                   {{"ATM_ROOT", root_.path().string()}});
    EXPECT_EQ(close.exitCode, 0) << "the simulator the service started: " << close.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Units, UnitExecCase,
    ::testing::Values(kSimulator,
                      UnitCase{"atm-card-reader@.service", "CardReader1", "xfs/CardReader1.sock", false, false},
                      UnitCase{"atm-text-terminal@.service", "TextTerminal1", "xfs/TextTerminal1.sock", true, false},
                      UnitCase{"atm-text-terminal@.service", "TextTerminal1", "xfs/TextTerminal1.sock", false, true},
                      // The hub starts with no service running.
                      UnitCase{"atm-hub.service", "", "xfs/atmhub.json", false, false}),
    [](const auto& info) {
      std::string name;
      for (const char* c = info.param.unit; *c != '.' && *c != '@'; ++c) name += std::isalnum(*c) ? *c : '_';
      return name + (info.param.startsSimulator ? "_starting_the_simulator" : "");
    });

}  // namespace
