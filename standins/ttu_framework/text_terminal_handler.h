#pragma once
// The text terminal service class on the host: maps the text terminal and
// lights commands onto the device's slots and turns the keys a read accepts
// into key events.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "GVTtu30.h"
#include "service_handler.h"

namespace ttu_framework {

class TextTerminalHandler : public xfs_host::ServiceHandler {
 public:
  explicit TextTerminalHandler(CGVOperatorPanel& device);

  xfs_host::CommandRoute Route(const std::string& name) const override;
  std::vector<std::string> CommandNames() const override;
  std::vector<std::string> EventNames() const override { return {"TextTerminal.KeyEvent"}; }
  void Execute(xfs_host::CommandContext& context) override;
  // DeviceOpen; its failure ends the service with exit code 1.
  int Startup() override;
  void Shutdown() override;

  // From NotifyKeyPressed (any thread).
  void OnKeyPressed(char key, WORD commandKey);

 private:
  using Command = void (TextTerminalHandler::*)(xfs_host::CommandContext&);
  static const std::map<std::string, Command>& Commands();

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
  // The read that key events belong to. A leaf lock: held only to send one
  // event, never around a slot.
  std::mutex readMutex_;
  xfs_host::CommandContext* activeRead_ = nullptr;
};

}  // namespace ttu_framework
