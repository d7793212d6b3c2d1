#pragma once
// The real text terminal service QL_DOD4OR on a fresh device root, with the
// terminal simulator (vexbox, headless) and optionally the PIN pad window:
// change settings, start the programs, send commands through the service's
// endpoint, press keys and read the screen through the simulator's control
// socket, and read the trace and registry the service leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "command_reply.h"
#include "os/types.h"
#include "polling.h"
#include "test_root.h"
#include "xfs_test_client.h"

namespace ttu_test {

// What one command got back.
using Reply = testing_support::CommandReply;

using testing_support::CountOf;
using testing_support::WaitUntil;

class TerminalServiceTest : public ::testing::Test {
 protected:
  static constexpr const char* kService = "TextTerminal1";

  // A root made by `atmctl root init`, with trace level 2.
  void SetUp() override;
  // Stops the service, then every simulator and PIN pad window.
  void TearDown() override;

  // Settings under HKLM\SOFTWARE\ATM\DEVINFO\TTU, and any string value.
  void SetSetting(const std::string& name, DWORD value);
  void SetSetting(const std::string& name, const std::string& value);
  void SetString(const std::string& key, const std::string& name, const std::string& value);
  std::string GetString(const std::string& key, const std::string& name) const;
  DWORD GetSetting(const std::string& name) const;  // a DWORD setting; 0xFFFFFFFF when missing
  std::string ErrorCode() const { return GetString("SOFTWARE\\ATM\\ErrorCode", "TTU"); }
  std::string ReadData() const { return GetString("SOFTWARE\\ATM\\DEVINFO\\TTU", "ReadData"); }

  // Starts vexbox --headless and waits until it answers on its socket.
  void StartSimulator();
  void StartPinPad();
  // Starts QL_DOD4OR SERVICE:TextTerminal1 (product pauses scaled down) and
  // connects; false when it does not come up.
  bool StartService();
  // Runs QL_DOD4OR where its open is expected to fail, to its end; the exit
  // code (-1 when it did not end within 30 s).
  int RunServiceThatFailsToOpen();
  // Kills the service with SIGKILL and waits until it is gone; the test's
  // connection and the messages it had not taken yet go with it.
  void KillService();
  testing_support::ChildProcess& service() { return service_; }
  testing_support::ChildProcess& simulator() { return *simulators_.back(); }

  // One command on the test's connection; waits for its completion.
  Reply Send(const std::string& name, const nlohmann::json& payload = nlohmann::json::object(),
             std::uint64_t timeoutMs = 0);
  // A command whose completion is collected later with Await.
  std::int64_t Begin(const std::string& name, const nlohmann::json& payload, std::uint64_t timeoutMs = 0);
  Reply Await(std::int64_t requestId, int waitMs = 30000);
  // The status record (xfs3 words).
  nlohmann::json Status();
  bool WaitForDevice(int fwDevice, int waitMs = 15000);

  // Starts a read and waits until the simulator shows it as running.
  std::int64_t StartRead(const nlohmann::json& payload, std::uint64_t timeoutMs = 0);
  // The service's trace line for a typed key.
  static constexpr const char* kKeyPressed = "Key Pressed.";
  // Presses one key ("type 5", "key enter") and waits until the service's
  // trace holds `marker` once more; with an empty marker only a short settle.
  void Press(const std::string& control, const std::string& marker);
  // Types `digits` on the simulator and Enter, each key handled by the
  // service, then waits for the read's completion.
  Reply TypeAndEnter(std::int64_t read, const std::string& digits);

  // The simulator: one control command's answer, a state value, screen rows.
  std::string Control(const std::string& command) const;
  std::string SimState(const std::string& name) const;
  std::vector<std::string> Screen() const;
  std::string ScreenRow(int row) const;
  // Waits until the row shows `text` (posted messages reach the simulator
  // after the service has moved on); false after 5 s.
  bool RowShows(int row, const std::string& text) const;

  std::string Trace() const { return root_.ReadFile("ATM/Trace/QL_DOD4OR.log"); }
  std::size_t TraceCount(const std::string& text) const;
  bool WaitForTrace(const std::string& text, int waitMs = 15000) const;

  testing_support::TestRoot root_;

 private:
  testing_support::ChildProcess service_;
  std::vector<std::unique_ptr<testing_support::ChildProcess>> simulators_;
  testing_support::ChildProcess pinPad_;
  testing_support::XfsTestClient client_;
  std::int64_t nextRequestId_ = 1;
  std::vector<nlohmann::json> received_;  // messages not yet taken by Await
};

}  // namespace ttu_test
