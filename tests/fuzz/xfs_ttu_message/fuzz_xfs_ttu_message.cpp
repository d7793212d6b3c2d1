// One message line from a client into the text terminal framework's envelope,
// header and command payload readers, against a device whose slots all
// succeed.
#include <cstdint>
#include <cstring>

#include "GVTtu30.h"
#include "message_line.h"
#include "text_terminal_handler.h"

namespace {

char kKeys[] = "0123456789";
WORD kCommandKeys[] = {0x0001, 0x0002, 0};

// Every slot succeeds at once; a read answers with one typed key.
class AcceptingPanel : public CGVOperatorPanel {
 public:
  AcceptingPanel() : CGVOperatorPanel("FuzzTextTerminal") {}
  LONG DeviceOpen() override { return 0; }
  LONG DeviceClose() override { return 0; }
  LONG Status(WFSTTUSTATUS* status) override {
    *status = WFSTTUSTATUS{};
    return 0;
  }
  LONG GetCapabilities(WFSTTUCAPS*) override { return 0; }
  LONG KeyDetail(WFSTTUKEYDETAIL* detail) override {
    detail->lpszKeys = kKeys;
    detail->lpwszUNICODEKeys = nullptr;
    detail->lpwCommandKeys = kCommandKeys;
    return 0;
  }
  LONG ReservedC() override { return 0; }
  LONG ReservedD() override { return 0; }
  LONG ReservedE() override { return 0; }
  void ReservedF() override {}
  LONG Beep(WORD*) override { return 0; }
  LONG ClearArea(WORD, WORD, WORD, WORD) override { return 0; }
  LONG SetLed(WORD, WORD) override { return 0; }
  LONG SetResolution(WORD, WORD) override { return 0; }
  LONG Write(WORD, SHORT, SHORT, WORD, const wchar_t*) override { return 0; }
  LONG Read(WORD numOfChars, WORD, SHORT, SHORT, WORD, WORD, BOOL, BOOL, BOOL, const char*, const WORD*,
            const WORD*, WFSTTUREADIN* input) override {
    if (numOfChars > 0 && input != nullptr && input->lpszInput != nullptr) input->lpszInput[0] = '7';
    return 0;
  }
  LONG Reset() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static AcceptingPanel device;
  static ttu_framework::TextTerminalHandler handler(device);
  fuzz_support::RunMessageLine(handler, data, size);
  return 0;
}
