#include "card_reader_handler.h"

#include "extra_values.h"
#include "idc_payloads.h"
#include "payload_reader.h"
#include "xfs/xfs_results.h"

namespace idc_framework {

using nlohmann::json;
using xfs_host::CommandContext;
using xfs_host::CommandRoute;

CardReaderHandler::CardReaderHandler(CGVCardReader& device) : device_(device) {}

const std::map<std::string, CardReaderHandler::Command>& CardReaderHandler::DeviceCommands() {
  static const std::map<std::string, Command> commands = {
      {"CardReader.ReadRawData", &CardReaderHandler::ReadRawData},
      {"CardReader.ChipIO", &CardReaderHandler::ChipIO},
      {"CardReader.ChipPower", &CardReaderHandler::ChipPower},
      {"CardReader.Reset", &CardReaderHandler::Reset},
      {"CardReader.Move", &CardReaderHandler::Move},
      {"CardReader.WriteRawData", &CardReaderHandler::WriteRawData},
      {"CardReader.SetKey", &CardReaderHandler::SetKey},
      {"CardReader.ResetCount", &CardReaderHandler::ResetCount},
  };
  return commands;
}

CommandRoute CardReaderHandler::Route(const std::string& name) const {
  if (name == "Common.Status" || name == "Common.Capabilities") return CommandRoute::Immediate;
  return DeviceCommands().count(name) ? CommandRoute::Queued : CommandRoute::Unknown;
}

bool CardReaderHandler::Offers(const std::string& name) const {
  // Writing tracks, loading a security key and emptying a retain bin need
  // hardware the capabilities may say is missing; the commands still run
  // (and complete unsupportedCommand) but are not offered.
  if (name == "CardReader.WriteRawData") return caps_.fwWriteTracks != 0;
  if (name == "CardReader.SetKey") return caps_.fwSecType != WFS_IDC_SECNOTSUPP;
  if (name == "CardReader.ResetCount") return caps_.usCards != 0;
  return true;
}

std::vector<std::string> CardReaderHandler::CommandNames() const {
  std::vector<std::string> names = {"Common.Status", "Common.Capabilities"};
  for (const auto& [name, command] : DeviceCommands()) {
    if (Offers(name)) names.push_back(name);
  }
  return names;
}

std::vector<std::string> CardReaderHandler::EventNames() const {
  return {"Common.StatusChangedEvent", "CardReader.InsertCardEvent", "CardReader.MediaInsertedEvent",
          "CardReader.MediaRemovedEvent"};
}

void CardReaderHandler::Execute(CommandContext& context) {
  if (context.name() == "Common.Status") return Status(context);
  if (context.name() == "Common.Capabilities") return Capabilities(context);
  const auto it = DeviceCommands().find(context.name());
  if (it == DeviceCommands().end()) return;
  if (!EnsureConnected(context)) return;
  (this->*(it->second))(context);
}

int CardReaderHandler::Startup() {
  connected_ = device_.ConnectDevice() == WFS_SUCCESS;
  device_.GetCapabilities(&caps_);
  return 0;
}

void CardReaderHandler::Shutdown() { device_.CloseDevice(); }

bool CardReaderHandler::EnsureConnected(CommandContext& context) {
  if (connected_) return true;
  const LONG result = device_.ConnectDevice();
  connected_ = result == WFS_SUCCESS;
  if (!connected_) {
    context.Complete(xfs_host::FrameworkCompletion("deviceNotReady",
                                                   "ConnectDevice: " + xfs_host::DescribeResult(result)));
  }
  return connected_;
}

WFSIDCSTATUS CardReaderHandler::ReadStatus() {
  std::lock_guard lock(statusMutex_);
  WFSIDCSTATUS status{};
  device_.GetStatus(&status);
  status.lpszExtra = nullptr;  // the device's, not ours to read
  if (haveLastStatus_ && sink_) {
    const json changes = StatusChanges(lastStatus_, status);
    if (!changes.empty()) sink_->SendUnsolicited("Common.StatusChangedEvent", changes);
  }
  // A removal is a card known to be in the reader that is now gone; unknown
  // (a pulled cable) leaves what was known before, so an empty reader that
  // comes back reports no removal.
  const bool cardWasInside = knownMedia_ == WFS_IDC_MEDIAPRESENT || knownMedia_ == WFS_IDC_MEDIALATCHED ||
                             knownMedia_ == WFS_IDC_MEDIAENTERING || knownMedia_ == WFS_IDC_MEDIAJAMMED;
  if (mediaChangeNotified_.exchange(false) && cardWasInside && status.fwMedia == WFS_IDC_MEDIANOTPRESENT && sink_) {
    sink_->SendUnsolicited("CardReader.MediaRemovedEvent", nullptr);
  }
  if (status.fwMedia != WFS_IDC_MEDIAUNKNOWN) knownMedia_ = status.fwMedia;
  lastStatus_ = status;
  haveLastStatus_ = true;
  if (CanTakeCard(status.fwDevice)) SendInsertCardOnce();
  return status;
}

void CardReaderHandler::Poll() { ReadStatus(); }

void CardReaderHandler::Status(CommandContext& context) {
  const WFSIDCSTATUS status = ReadStatus();
  context.CompleteResult(WFS_SUCCESS, StatusPayload(status, ExtraValues::Instance().Snapshot()));
}

void CardReaderHandler::Capabilities(CommandContext& context) {
  context.CompleteResult(WFS_SUCCESS, CapabilitiesPayload(caps_));
}

void CardReaderHandler::OnMediaStatusChanged() { mediaChangeNotified_ = true; }

void CardReaderHandler::OnCardInserted() { SendMediaInsertedOnce(); }

bool CardReaderHandler::CanTakeCard(WORD device) { return device == WFS_IDC_DEVONLINE || device == WFS_IDC_DEVBUSY; }

void CardReaderHandler::SendInsertCardOnce() {
  std::lock_guard lock(readMutex_);
  if (activeRead_ == nullptr || insertCardSent_) return;
  insertCardSent_ = true;
  activeRead_->SendEvent("CardReader.InsertCardEvent");
}

void CardReaderHandler::SendMediaInsertedOnce() {
  std::lock_guard lock(readMutex_);
  if (activeRead_ == nullptr || insertedSent_) return;
  insertedSent_ = true;
  activeRead_->SendEvent("CardReader.MediaInsertedEvent");
}

void CardReaderHandler::Reset(CommandContext& context) {
  // The device decides itself where a card goes on reset; the request is
  // checked, not followed.
  xfs_host::PayloadReader reader(context.payload());
  reader.OneOf("to", {"exit", "retain", "currentPosition", "auto"});
  reader.String("storageId");
  if (!reader.ok()) return context.CompleteInvalidData(reader.error());
  context.CompleteResult(device_.ResetDevice());
}

void CardReaderHandler::Move(CommandContext& context) {
  xfs_host::PayloadReader reader(context.payload());
  const auto to = reader.String("to");
  reader.Require(to.has_value(), "to");
  if (!reader.ok()) return context.CompleteInvalidData(reader.error());
  context.CompleteResult(*to == "exit" ? device_.Eject() : device_.Retain());
}

void CardReaderHandler::WriteRawData(CommandContext& context) { context.CompleteResult(device_.WriteData()); }

void CardReaderHandler::SetKey(CommandContext& context) { context.CompleteResult(device_.SetKeyData()); }

void CardReaderHandler::ResetCount(CommandContext& context) {
  // The device's slot has no result; the capabilities say whether there is a
  // retain bin (a capacity of 0: none) whose count could be reset.
  device_.ResetBin();
  context.CompleteResult(caps_.usCards == 0 ? WFS_ERR_UNSUPP_COMMAND : WFS_SUCCESS);
}

}  // namespace idc_framework
