// The functions of the card reader framework library.
#include <atomic>
#include <memory>

#include "GVIdc30.h"
#include "card_reader_handler.h"
#include "extra_values.h"
#include "os/text.h"
#include "running_command.h"
#include "service_runner.h"

namespace {

// The handler of the running service, for the device's callbacks.
std::atomic<idc_framework::CardReaderHandler*> g_handler{nullptr};

}  // namespace

extern "C" {

int RunCardReaderService(void* /*instance*/, const char* programName, const char* serviceName,
                         CGVCardReader* device) {
  const std::unique_ptr<CGVCardReader> owned(device);
  if (!owned) return 1;
  idc_framework::CardReaderHandler handler(*owned);
  g_handler = &handler;
  const int result = xfs_host::RunService(programName, serviceName, handler, xfs_host::WaitForStop);
  g_handler = nullptr;
  return result;
}

int IsCommandTimedOut() { return xfs_host::RunningCommand::Instance().TimedOut() ? 1 : 0; }

int IsCommandCancelled() { return xfs_host::RunningCommand::Instance().Cancelled() ? 1 : 0; }

int SetExtraValue(const char* key, const char* value) {
  if (!key) return 0;
  // The device's texts are ANSI; messages carry UTF-8.
  idc_framework::ExtraValues::Instance().Set(os::WideToUtf8(os::AnsiToWide(key)),
                                             os::WideToUtf8(os::AnsiToWide(value ? value : "")));
  return 1;
}

int NotifyCardInserted() {
  if (auto* handler = g_handler.load()) handler->OnCardInserted();
  return 1;
}

int NotifyMediaStatusChanged(WORD /*fwDevice*/) {
  if (auto* handler = g_handler.load()) handler->OnMediaStatusChanged();
  return 1;
}

}  // extern "C"
