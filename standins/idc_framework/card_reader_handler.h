#pragma once
// The card reader service class on the host: maps the card reader commands
// onto the device's slots, keeps the first capabilities record, polls the
// status for change events and reports card entry and removal.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "GVIdc30.h"
#include "service_handler.h"

namespace idc_framework {

class CardReaderHandler : public xfs_host::ServiceHandler {
 public:
  explicit CardReaderHandler(CGVCardReader& device);

  xfs_host::CommandRoute Route(const std::string& name) const override;
  std::vector<std::string> CommandNames() const override;
  std::vector<std::string> EventNames() const override;
  void Execute(xfs_host::CommandContext& context) override;
  int Startup() override;
  void Shutdown() override;
  std::uint32_t PollIntervalMs() const override { return 500; }
  void Poll() override;
  void Attach(xfs_host::UnsolicitedSink& sink) override { sink_ = &sink; }

  // From the framework functions the device calls (any thread).
  void OnCardInserted();
  void OnMediaStatusChanged();

 private:
  using Command = void (CardReaderHandler::*)(xfs_host::CommandContext&);
  static const std::map<std::string, Command>& DeviceCommands();
  // Whether the interfaces list offers `name`, by the capabilities record.
  bool Offers(const std::string& name) const;

  // Connects first when the device is not connected; false (and the
  // command completed deviceNotReady) when that fails.
  bool EnsureConnected(xfs_host::CommandContext& context);
  // Takes a status record (one caller at a time), sends change events and,
  // while a read waits and the reader can take a card, InsertCardEvent;
  // returns it.
  WFSIDCSTATUS ReadStatus();

  void Status(xfs_host::CommandContext& context);
  void Capabilities(xfs_host::CommandContext& context);
  void ReadRawData(xfs_host::CommandContext& context);
  void ChipIO(xfs_host::CommandContext& context);
  void ChipPower(xfs_host::CommandContext& context);
  void Reset(xfs_host::CommandContext& context);
  void Move(xfs_host::CommandContext& context);
  void WriteRawData(xfs_host::CommandContext& context);
  void SetKey(xfs_host::CommandContext& context);
  void ResetCount(xfs_host::CommandContext& context);

  // ReadRawData's steps.
  LONG ReadTracks(xfs_host::CommandContext& context, WORD mask, nlohmann::json& result);
  LONG ReadChip(xfs_host::CommandContext& context, nlohmann::json& result);
  LONG AcceptCard(xfs_host::CommandContext& context, WORD mask);
  void SendMediaInsertedOnce();
  // InsertCardEvent to the read waiting for a card, once per read.
  void SendInsertCardOnce();
  static bool CanTakeCard(WORD device);

  CGVCardReader& device_;
  xfs_host::UnsolicitedSink* sink_ = nullptr;
  bool connected_ = false;  // command thread only
  WFSIDCCAPS caps_{};       // the first record, never rewritten

  // Status change tracking. Held around the GetStatus slot and its events
  // (it takes readMutex_ inside), never around another slot.
  std::mutex statusMutex_;
  bool haveLastStatus_ = false;
  WFSIDCSTATUS lastStatus_{};
  WORD knownMedia_ = WFS_IDC_MEDIAUNKNOWN;  // the last media value other than unknown
  std::atomic<bool> mediaChangeNotified_{false};

  // The read waiting for a card, for MediaInsertedEvent. A leaf lock: held
  // only to send that one event, never around a slot.
  std::mutex readMutex_;
  xfs_host::CommandContext* activeRead_ = nullptr;
  bool insertCardSent_ = false;
  bool insertedSent_ = false;
};

}  // namespace idc_framework
