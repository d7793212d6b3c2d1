#pragma once
// The text terminal service class on the host: maps the text terminal and
// lights commands onto the device's slots, turns the keys a read accepts into
// key events, and polls the status for change events. Capabilities and key
// detail are taken from the device once at start; Common.Status,
// Common.Capabilities and TextTerminal.GetKeyDetail run at once, beside a
// running device command.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "GVTtu30.h"
#include "completion.h"
#include "service_handler.h"

namespace ttu_framework {

class TextTerminalHandler : public xfs_host::ServiceHandler {
 public:
  explicit TextTerminalHandler(CGVOperatorPanel& device);

  xfs_host::CommandRoute Route(const std::string& name) const override;
  std::vector<std::string> CommandNames() const override;
  std::vector<std::string> EventNames() const override {
    return {"Common.StatusChangedEvent", "TextTerminal.KeyEvent"};
  }
  void Execute(xfs_host::CommandContext& context) override;
  // DeviceOpen (its failure ends the service with exit code 1), then the
  // capabilities and key detail, kept for the service's life.
  int Startup() override;
  void Shutdown() override;
  std::uint32_t PollIntervalMs() const override { return 500; }
  void Poll() override { ReadStatus(); }
  void Attach(xfs_host::UnsolicitedSink& sink) override { sink_ = &sink; }

  // From NotifyKeyPressed (any thread).
  void OnKeyPressed(char key, WORD commandKey);

 private:
  using Command = void (TextTerminalHandler::*)(xfs_host::CommandContext&);
  static const std::map<std::string, Command>& Commands();

  // Takes the device's status (one caller at a time), sends what changed
  // since the last one as Common.StatusChangedEvent, and gives its payload.
  // Returns the slot's result.
  LONG ReadStatus(nlohmann::json* payload = nullptr);

  void Status(xfs_host::CommandContext& context);
  void Capabilities(xfs_host::CommandContext& context);
  void GetKeyDetail(xfs_host::CommandContext& context);
  void Write(xfs_host::CommandContext& context);
  void Read(xfs_host::CommandContext& context);
  void ClearScreen(xfs_host::CommandContext& context);
  void Beep(xfs_host::CommandContext& context);
  void SetResolution(xfs_host::CommandContext& context);
  void Reset(xfs_host::CommandContext& context);
  void SetLight(xfs_host::CommandContext& context);

  CGVOperatorPanel& device_;
  xfs_host::UnsolicitedSink* sink_ = nullptr;
  // Set by Startup on the command thread before any client is served.
  xfs_host::Completion capabilities_;
  xfs_host::Completion keyDetail_;

  // Status change tracking. Held around the Status slot and the event, never
  // around another slot.
  std::mutex statusMutex_;
  bool haveLastStatus_ = false;
  nlohmann::json lastStatus_;

  // The read that key events belong to. A leaf lock: held only to send one
  // event, never around a slot.
  std::mutex readMutex_;
  xfs_host::CommandContext* activeRead_ = nullptr;
};

}  // namespace ttu_framework
