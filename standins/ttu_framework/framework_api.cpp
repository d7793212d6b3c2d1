// The functions of the text terminal framework library.
#include <atomic>
#include <memory>

#include "GVTtu30.h"
#include "message_loop.h"
#include "running_command.h"
#include "service_runner.h"
#include "text_terminal_handler.h"

namespace {

// The handler of the running service, for the device's callbacks.
std::atomic<ttu_framework::TextTerminalHandler*> g_handler{nullptr};

}  // namespace

extern "C" {

int RunTextTerminalService(void* /*instance*/, const char* programName, const char* serviceName,
                           CGVOperatorPanel* device) {
  const std::unique_ptr<CGVOperatorPanel> owned(device);
  if (!owned) return 1;
  ttu_framework::TextTerminalHandler handler(*owned);
  g_handler = &handler;
  const int result =
      xfs_host::RunService(programName, serviceName, handler, ttu_framework::RunThreadMessageLoop);
  g_handler = nullptr;
  return result;
}

int IsCommandTimedOut() { return xfs_host::RunningCommand::Instance().TimedOut() ? 1 : 0; }

int IsCommandCancelled() { return xfs_host::RunningCommand::Instance().Cancelled() ? 1 : 0; }

int NotifyKeyPressed(char key, WORD /*reserved*/, WORD commandKey) {
  if (auto* handler = g_handler.load()) handler->OnKeyPressed(key, commandKey);
  return 1;
}

}  // extern "C"
