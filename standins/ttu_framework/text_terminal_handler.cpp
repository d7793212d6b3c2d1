/*
 * Carries out the text terminal's commands by calling the device object and completing each
 * command's context with the result. One table maps command names to methods, and Route,
 * CommandNames and Execute all work from it. Startup has to come first: it opens the device and
 * records the capabilities, the key detail and a first status. Later status reads are compared
 * with the last record to report changes, and keys from the device go to the read in progress. Two
 * locks are used, one for the active read and one for the status record.
 */
#include "text_terminal_handler.h"

#include <memory>
#include <vector>

#include "key_names.h"
#include "payload_reader.h"
#include "status_changes.h"
#include "ttu_payloads.h"
#include "xfs/xfs_results.h"

namespace ttu_framework {

using nlohmann::json;
using xfs_host::CommandContext;
using xfs_host::CommandRoute;

namespace {
// Room offered to GetCapabilities for its resolution list.
constexpr int kResolutionSlots = 16;
}  // namespace

TextTerminalHandler::TextTerminalHandler(CGVOperatorPanel& device) : device_(device) {}

// A command added here is routed as Queued unless Route names it among the immediate ones.
const std::map<std::string, TextTerminalHandler::Command>& TextTerminalHandler::Commands() {
  static const std::map<std::string, Command> commands = {
      {"Common.Status", &TextTerminalHandler::Status},
      {"Common.Capabilities", &TextTerminalHandler::Capabilities},
      {"TextTerminal.GetKeyDetail", &TextTerminalHandler::GetKeyDetail},
      {"TextTerminal.Write", &TextTerminalHandler::Write},
      {"TextTerminal.Read", &TextTerminalHandler::Read},
      {"TextTerminal.ClearScreen", &TextTerminalHandler::ClearScreen},
      {"TextTerminal.Beep", &TextTerminalHandler::Beep},
      {"TextTerminal.SetResolution", &TextTerminalHandler::SetResolution},
      {"TextTerminal.Reset", &TextTerminalHandler::Reset},
      {"Lights.SetLight", &TextTerminalHandler::SetLight},
  };
  return commands;
}

CommandRoute TextTerminalHandler::Route(const std::string& name) const {
  // Capabilities and key detail are answered from what Startup recorded; Status does ask the
  // device, under its own lock.
  if (name == "Common.Status" || name == "Common.Capabilities" || name == "TextTerminal.GetKeyDetail") {
    return CommandRoute::Immediate;
  }
  return Commands().count(name) ? CommandRoute::Queued : CommandRoute::Unknown;
}

std::vector<std::string> TextTerminalHandler::CommandNames() const {
  std::vector<std::string> names;
  for (const auto& [name, command] : Commands()) names.push_back(name);
  return names;
}

void TextTerminalHandler::Execute(CommandContext& context) {
  const auto it = Commands().find(context.name());
  // A name outside the table does nothing here and leaves the context uncompleted; Route reports
  // such names as Unknown.
  if (it != Commands().end()) (this->*(it->second))(context);
}

// Only a failed open makes the start fail. Errors of the queries after it are kept as completions
// and reach the client when it asks for that data.
int TextTerminalHandler::Startup() {
  if (device_.DeviceOpen() != WFS_SUCCESS) return 1;
  std::vector<WFSTTURESOLUTION> resolutions(kResolutionSlots, WFSTTURESOLUTION{0, 0});
  std::vector<WFSTTURESOLUTION*> list;
  for (auto& r : resolutions) list.push_back(&r);
  // The device gets an array of pointers closed by a null: 16 slots and the terminator, 17 entries
  // in all. The slots start as 0 by 0.
  list.push_back(nullptr);
  WFSTTUCAPS caps{};
  caps.lppResolutions = list.data();
  LONG result = device_.GetCapabilities(&caps);
  caps.lppResolutions = list.data();  // read our own list, whatever the slot left there
  // The payload is built only on success; on failure the stored completion carries the error with
  // an empty object.
  capabilities_ =
      xfs_host::CompletionForResult(result, result == WFS_SUCCESS ? CapabilitiesPayload(caps) : json::object());
  WFSTTUKEYDETAIL detail{};
  result = device_.KeyDetail(&detail);
  keyDetail_ =
      xfs_host::CompletionForResult(result, result == WFS_SUCCESS ? KeyDetailPayload(detail) : json::object());
  ReadStatus();  // the first record, which later changes are told against
  return 0;
}

void TextTerminalHandler::Shutdown() { device_.DeviceClose(); }

// Reports one key to the client whose read is active. A command key takes precedence over the
// character: '5' with command key 0 gives key "five", while the enter command key gives commandKey
// "enter" whatever the character is.
void TextTerminalHandler::OnKeyPressed(char key, WORD commandKey) {
  json payload = {{"key", KeyName(key)}};
  if (commandKey != 0) {
    const auto name = CommandKeyName(commandKey);
    if (!name) return;  // a key no client could name
    payload = {{"commandKey", *name}};
  }
  // The lock is held while the event is sent, so Read cannot clear the pointer and complete the
  // context in the middle of it. Keys that come without an active read are dropped.
  std::lock_guard lock(readMutex_);
  if (activeRead_) activeRead_->SendEvent("TextTerminal.KeyEvent", payload);
}

// Asks the device for its status, reports what changed since the last record and stores the new
// one. The lock spans all of this, so concurrent calls compare and replace records one after the
// other. A failed query changes neither the record nor the caller's payload.
LONG TextTerminalHandler::ReadStatus(json* payload) {
  std::lock_guard lock(statusMutex_);
  WFSTTUSTATUS status{};
  const LONG result = device_.Status(&status);
  if (result != WFS_SUCCESS) return result;
  json now = StatusPayload(status);
  // The first record has nothing to be compared with, so it sends no event; the same goes for
  // changes found while there is no sink.
  if (haveLastStatus_ && sink_) {
    json changes = xfs_host::ChangedMembers(lastStatus_, now);
    changes.erase("xfs3");  // the raw words repeat what the members above say
    if (!changes.empty()) sink_->SendUnsolicited("Common.StatusChangedEvent", changes);
  }
  // The caller's copy has to be made before the record is moved away below.
  if (payload) *payload = now;
  lastStatus_ = std::move(now);
  haveLastStatus_ = true;
  return result;
}

void TextTerminalHandler::Status(CommandContext& context) {
  json payload = json::object();
  // Read first: the order in which a call's arguments are evaluated is not
  // fixed, so the payload must not be moved in the same call that fills it.
  const LONG result = ReadStatus(&payload);
  context.CompleteResult(result, std::move(payload));
}

// Answers from the completion stored by Startup, without calling the device.
void TextTerminalHandler::Capabilities(CommandContext& context) { context.Complete(capabilities_); }

void TextTerminalHandler::GetKeyDetail(CommandContext& context) { context.Complete(keyDetail_); }

void TextTerminalHandler::Beep(CommandContext& context) {
  xfs_host::PayloadReader reader(context.payload());
  auto beep = reader.Sub("beep");
  const bool continuous = beep.Bool("continuous").value_or(false);
  const auto type = beep.OneOf("beepType", {"keyPress", "exclamation", "warning", "error", "critical"});
  if (!reader.ok()) return context.CompleteInvalidData(reader.error());
  static const std::map<std::string, WORD> kBeepTypes = {
      {"keyPress", 0x0002}, {"exclamation", 0x0004}, {"warning", 0x0008}, {"error", 0x0010}, {"critical", 0x0020}};
  // The lookup cannot miss, since OneOf admits the same five names as the table. A continuous
  // warning gives 0x0008 | 0x0080 = 0x0088.
  WORD value = type ? kBeepTypes.at(*type) : 0x0001;  // no type: beep off
  if (continuous) value |= 0x0080;
  context.CompleteResult(device_.Beep(&value));
}

// Both sizes are required, so the dereferences in the device call come after the check. Whether
// the device supports the resolution is left to its own result.
void TextTerminalHandler::SetResolution(CommandContext& context) {
  xfs_host::PayloadReader reader(context.payload());
  auto resolution = reader.Sub("resolution");
  const auto x = resolution.Integer("sizeX", 0, 0xFFFF);
  const auto y = resolution.Integer("sizeY", 0, 0xFFFF);
  resolution.Require(x.has_value(), "sizeX");
  resolution.Require(y.has_value(), "sizeY");
  if (!reader.ok()) return context.CompleteInvalidData(reader.error());
  context.CompleteResult(device_.SetResolution(static_cast<WORD>(*x), static_cast<WORD>(*y)));
}

void TextTerminalHandler::Reset(CommandContext& context) { context.CompleteResult(device_.Reset()); }

}  // namespace ttu_framework
