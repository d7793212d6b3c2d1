#pragma once
// The real card reader service VELDRIXCE on a fresh device root with the
// reader stand-in, for end-to-end tests: set up the root, change settings,
// start and stop the service, send it commands through its endpoint, drive
// the simulated reader with `atmctl reader`, and read what the service left
// behind (trace file, NVRAM area 5, event log, registry).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "command_reply.h"
#include "os/types.h"
#include "polling.h"
#include "test_root.h"

namespace veldrix_test {

// The messages one command got back.
using Reply = testing_support::CommandReply;

using testing_support::CountOf;
using testing_support::WaitUntil;

class ServiceUnderTest {
 public:
  static constexpr const char* kServiceName = "CardReader1";

  // A fresh root initialised with `atmctl root init`; the trace level is
  // raised so the tests can read every line (level -1 included).
  ServiceUnderTest();
  ~ServiceUnderTest();

  const testing_support::TestRoot& root() const { return root_; }

  // Registry settings under HKLM\SOFTWARE\ATM\DEVINFO\IDC.
  void SetDword(const std::string& name, DWORD value);
  void SetString(const std::string& name, const std::string& value);
  std::string GetString(const std::string& name) const;
  void DeleteValue(const std::string& name);

  // Starts VELDRIXCE SERVICE:CardReader1 with a short time scale and waits
  // until it answers a status command. False when it does not come up.
  bool Start();
  // SIGTERM and wait; the exit code (-1 on a signal or time-out).
  int Stop(int timeoutMs = 30000);
  testing_support::ChildProcess& process() { return service_; }

  // One command through the endpoint; waits for its completion (at most
  // waitMs real milliseconds). `timeoutMs` is the command's own time-out.
  Reply Send(const std::string& name, const nlohmann::json& payload = nlohmann::json::object(),
             int timeoutMs = 0, int waitMs = 30000) const;
  // The xfs3 record of a status command.
  nlohmann::json Status() const;
  // Polls the status until `check` holds or `waitMs` passes.
  bool WaitForStatus(const std::function<bool(const nlohmann::json&)>& check, int waitMs = 15000) const;
  bool WaitForDevice(int fwDevice, int waitMs = 15000) const;
  bool WaitForMedia(int fwMedia, int waitMs = 15000) const;

  // `atmctl ARGS...` in this root.
  testing_support::RunResult Atmctl(const std::vector<std::string>& args) const;
  // `atmctl reader ARGS...`; fails the test when it does not exit 0.
  void Reader(const std::vector<std::string>& args) const;

  std::string Trace() const;
  // Waits until the trace holds `text` (real time).
  bool WaitForTrace(const std::string& text, int waitMs = 15000) const;
  // The NVRAM event log, one decoded record per line.
  std::string EventLog() const;
  // Bytes of NVRAM system area 5.
  std::string Nvram(std::size_t offset, std::size_t length) const;

 private:
  testing_support::TestRoot root_;
  testing_support::ChildProcess service_;
  bool stopped_ = false;
};

// True when the decoded event log holds a record of `operation` ("07")
// with `text` ("## End ##").
bool HasRecord(const std::string& eventLog, const std::string& operation, const std::string& text);

}  // namespace veldrix_test
