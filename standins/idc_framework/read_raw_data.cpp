// CardReader.ReadRawData: the slot sequences for magnetic tracks and for the
// chip. A dip reader reads the tracks while the card leaves, so tracks and
// chip cannot come from one insertion and are refused together.
#include <memory>

#include "base64.h"
#include "card_reader_handler.h"
#include "idc_payloads.h"
#include "payload_reader.h"
#include "xfs/xfs_results.h"

namespace idc_framework {

using nlohmann::json;
using xfs_host::CommandContext;

namespace {

struct TrackField {
  const char* name;
  WORD bit;
};
constexpr TrackField kTracks[] = {
    {"track1", WFS_IDC_TRACK1}, {"track2", WFS_IDC_TRACK2}, {"track3", WFS_IDC_TRACK3}};

// A buffer the device handed out; the framework owns and frees it.
using DeviceBuffer = std::unique_ptr<BYTE[]>;

json DataEntry(WORD status, const DeviceBuffer& data, ULONG length) {
  const std::string encoded = data ? xfs_host::Base64Encode(data.get(), length) : "";
  if (status == WFS_IDC_DATAOK) return {{"data", encoded}};
  return {{"status", DataStatusName(status)}, {"data", encoded}};
}

}  // namespace

void CardReaderHandler::ReadRawData(CommandContext& context) {
  xfs_host::PayloadReader reader(context.payload());
  WORD trackMask = 0;
  for (const auto& track : kTracks) {
    if (reader.Bool(track.name).value_or(false)) trackMask |= track.bit;
  }
  const bool chip = reader.Bool("chip").value_or(false);
  const bool watermark = reader.Bool("watermark").value_or(false);
  const bool security = reader.Bool("security").value_or(false);
  const bool fluxInactive = reader.Bool("fluxInactive").value_or(false);
  if (!reader.ok()) return context.CompleteInvalidData(reader.error());
  if (chip && trackMask != 0) {
    return context.CompleteInvalidData("chip and tracks cannot be read from one insertion of a dip card");
  }
  if (!chip && trackMask == 0 && !watermark && !security && !fluxInactive) {
    return context.CompleteInvalidData("no data source requested");
  }
  // Sources this reader has no slot sequence for: the device answers for itself.
  for (const auto& [wanted, slot] : {std::pair{watermark, &CGVCardReader::ReadTrackWm},
                                     std::pair{security, &CGVCardReader::CheckSecurity},
                                     std::pair{fluxInactive, &CGVCardReader::FluxInactive}}) {
    if (!wanted) continue;
    const LONG result = (device_.*slot)();
    if (result != WFS_SUCCESS) return context.CompleteResult(result);
  }
  json result = json::object();
  LONG code = WFS_SUCCESS;
  if (trackMask != 0) code = ReadTracks(context, trackMask, result);
  if (chip) code = ReadChip(context, result);
  context.CompleteResult(code, result);
}

LONG CardReaderHandler::AcceptCard(CommandContext& context, WORD mask) {
  {
    std::lock_guard lock(readMutex_);
    activeRead_ = &context;
    insertCardSent_ = false;
    insertedSent_ = false;
  }
  // The customer is asked for the card only once the reader can take it:
  // now, or at the first status that shows it online while Accept waits.
  ReadStatus();
  const LONG result = device_.Accept(mask);
  if (result == WFS_SUCCESS) SendMediaInsertedOnce();
  std::lock_guard lock(readMutex_);
  activeRead_ = nullptr;
  return result;
}

LONG CardReaderHandler::ReadTracks(CommandContext& context, WORD mask, json& result) {
  LONG code = AcceptCard(context, mask);
  if (code != WFS_SUCCESS) return code;
  code = device_.ReadTrack(mask);
  if (code != WFS_SUCCESS) return code;
  for (const auto& track : kTracks) {
    if ((mask & track.bit) == 0) continue;
    BYTE* raw = nullptr;
    ULONG length = 0;
    WORD status = WFS_IDC_DATAMISSING;
    code = device_.GetTrackData(track.bit, &raw, &length, &status);
    const DeviceBuffer data(raw);
    if (code != WFS_SUCCESS) return code;
    result[track.name] = DataEntry(status, data, length);
  }
  return WFS_SUCCESS;
}

LONG CardReaderHandler::ReadChip(CommandContext& context, json& result) {
  LONG code = AcceptCard(context, WFS_IDC_CHIP);
  if (code != WFS_SUCCESS) return code;
  code = device_.SetupICCard();
  if (code != WFS_SUCCESS) return code;
  BYTE* raw = nullptr;
  ULONG length = 0;
  WORD status = WFS_IDC_DATAMISSING;
  code = device_.GetATRData(&raw, &length, &status);
  const DeviceBuffer atr(raw);
  if (code != WFS_SUCCESS) return code;
  result["chip"] = json::array({DataEntry(status, atr, length)});
  return WFS_SUCCESS;
}

}  // namespace idc_framework
