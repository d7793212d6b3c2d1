// CardReader.ChipIO and CardReader.ChipPower.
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

// Frees a reply record and its data the way the device allocated them.
struct ChipReplyDeleter {
  void operator()(WFSIDCCHIPIO* reply) const {
    delete[] reply->lpbChipData;
    delete reply;
  }
};

}  // namespace

void CardReaderHandler::ChipIO(CommandContext& context) {
  xfs_host::PayloadReader reader(context.payload());
  const auto protocolName = reader.String("chipProtocol");
  auto data = reader.Bytes("chipData");
  const auto protocol = protocolName ? ChipProtocolFromName(*protocolName) : std::nullopt;
  if (!protocol) reader.Fail("chipProtocol must name a chip protocol");
  if (!reader.ok()) return context.CompleteInvalidData(reader.error());
  const std::vector<std::uint8_t> bytes = data.value_or(std::vector<std::uint8_t>{});

  WFSIDCCHIPIO* raw = nullptr;
  const LONG result = device_.ProcessChipIO(*protocol, static_cast<ULONG>(bytes.size()),
                                            bytes.empty() ? nullptr : bytes.data(), &raw);
  const std::unique_ptr<WFSIDCCHIPIO, ChipReplyDeleter> reply(raw);
  if (result != WFS_SUCCESS) return context.CompleteResult(result);
  if (!reply) return context.Complete(xfs_host::FrameworkCompletion("internalError", "ProcessChipIO gave no reply"));
  json payload = {{"chipData", reply->lpbChipData
                                   ? xfs_host::Base64Encode(reply->lpbChipData, reply->ulChipDataLength)
                                   : ""}};
  // A reply protocol without a name is reported as the one requested.
  payload["chipProtocol"] = ChipProtocolName(reply->wChipProtocol).value_or(*protocolName);
  context.CompleteResult(WFS_SUCCESS, payload);
}

void CardReaderHandler::ChipPower(CommandContext& context) {
  xfs_host::PayloadReader reader(context.payload());
  const auto action = reader.OneOf("chipPower", {"cold", "warm", "off"});
  reader.Require(action.has_value(), "chipPower");
  if (!reader.ok()) return context.CompleteInvalidData(reader.error());
  WORD word = *action == "cold" ? WFS_IDC_CHIPPOWERCOLD : *action == "warm" ? WFS_IDC_CHIPPOWERWARM : WFS_IDC_CHIPPOWEROFF;
  context.CompleteResult(device_.ChipPower(&word));
}

}  // namespace idc_framework
