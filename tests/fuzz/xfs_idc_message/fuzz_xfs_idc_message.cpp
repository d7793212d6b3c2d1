// One message line from a client into the card reader framework's envelope,
// header and command payload readers, against a device whose slots all
// succeed.
#include <cstdint>
#include <cstring>

#include "GVIdc30.h"
#include "card_reader_handler.h"
#include "message_line.h"

namespace {

constexpr BYTE kAtr[] = {0x3B, 0x6E, 0x00, 0x00};
constexpr char kTrack[] = "1234567890";

// The framework frees the data a slot hands out with delete[].
BYTE* Handed(const void* bytes, std::size_t size) {
  // Each call makes a new array, so the caller's delete[] never reaches the constant tables the
  // bytes come from.
  BYTE* copy = new BYTE[size];
  std::memcpy(copy, bytes, size);
  return copy;
}

// Every slot succeeds at once and hands out small fixed data.
class AcceptingCardReader : public CGVCardReader {
 public:
  AcceptingCardReader() : CGVCardReader("FuzzCardReader") {}
  // The whole struct is cleared before two fields are set, so the others read as zero whatever the
  // caller passed in.
  void GetStatus(WFSIDCSTATUS* status) override {
    *status = WFSIDCSTATUS{};
    status->fwDevice = WFS_IDC_DEVONLINE;
    status->fwMedia = WFS_IDC_MEDIAPRESENT;
  }
  void GetCapabilities(WFSIDCCAPS* caps) override { *caps = WFSIDCCAPS{}; }
  void ResetBin() override {}
  LONG ConnectDevice() override { return 0; }
  LONG CloseDevice() override { return 0; }
  LONG ResetDevice() override { return 0; }
  LONG Accept(WORD) override { return 0; }
  LONG ReadTrack(WORD) override { return 0; }
  LONG ReadTrackWm() override { return 0; }
  LONG ReservedA() override { return 0; }
  LONG ReportErrorState() override { return 0; }
  LONG SetupICCard() override { return 0; }
  LONG GetATRData(BYTE** data, ULONG* length, WORD* status) override {
    *data = Handed(kAtr, sizeof(kAtr));
    *length = sizeof(kAtr);
    *status = 0;
    return 0;
  }
  // kTrack is an 11-byte array with its terminator, so 10 digits are copied and a length of 10 is
  // reported. A reader must go by the length, as no null follows.
  LONG GetTrackData(WORD, BYTE** data, ULONG* length, WORD* status) override {
    *data = Handed(kTrack, sizeof(kTrack) - 1);
    *length = sizeof(kTrack) - 1;
    *status = 0;
    return 0;
  }
  LONG GetTrackWmData() override { return 0; }
  LONG WriteData() override { return 0; }
  LONG Eject() override { return 0; }
  LONG Retain() override { return 0; }
  LONG SetKeyData() override { return 0; }
  LONG CheckSecurity() override { return 0; }
  // Echoes the request: the answer carries the caller's protocol and a copy of its data. A length
  // of 3 allocates 4 bytes, copies 3 and reports 3; with a length of 0, data is not read at all.
  LONG ProcessChipIO(WORD protocol, ULONG length, const BYTE* data, WFSIDCCHIPIO** reply) override {
    auto* answer = new WFSIDCCHIPIO{};
    answer->wChipProtocol = protocol;
    answer->ulChipDataLength = length;
    answer->lpbChipData = new BYTE[length + 1];
    if (length > 0) std::memcpy(answer->lpbChipData, data, length);
    *reply = answer;
    return 0;
  }
  LONG ChipPower(WORD*) override { return 0; }
  LONG FluxInactive() override { return 0; }
  LONG ReservedB() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both objects are built on the first input and kept for the whole run, so state they hold
  // carries over to later inputs. The device comes first because the handler is constructed from
  // it.
  static AcceptingCardReader device;
  static idc_framework::CardReaderHandler handler(device);
  fuzz_support::RunMessageLine(handler, data, size);
  return 0;
}
