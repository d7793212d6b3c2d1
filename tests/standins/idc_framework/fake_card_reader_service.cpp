// A card reader service running the fake device, for tests of clients such as
// atmctl: "fake_card_reader_service SERVICE:<name>". Track 1 and 2 hold test
// data, a cold chip reset is refused, and the media status follows the file
// devices/fake_reader_media of the device root ("1" present, "2" not present).
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "fake_card_reader.h"
#include "os/device_root.h"

int main(int argc, char** argv) {
  os::SetPrivateUmask();
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += std::string(i > 1 ? " " : "") + argv[i];
  const auto at = commandLine.find("SERVICE:");
  const std::string name = at == std::string::npos ? "" : commandLine.substr(at + 8, commandLine.find(' ', at) - at - 8);

  auto state = std::make_shared<testing_support::FakeReaderState>();
  state->tracks = {{WFS_IDC_TRACK1, {"%B4000000000000002^TEST/CARD^2912?", WFS_IDC_DATAOK}},
                   {WFS_IDC_TRACK2, {";4000000000000002=2912?", WFS_IDC_DATAOK}}};
  state->results["ChipPower"] = WFS_ERR_IDC_CHIPPOWERNOTSUPP;

  std::atomic<bool> done{false};
  std::thread media([&] {
    while (!done) {
      std::ifstream file(os::RootPath("devices/fake_reader_media"));
      int value = 0;
      if (file >> value) state->fwMedia = static_cast<WORD>(value);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const int result =
      RunCardReaderService(nullptr, "VELDRIXCE", name.c_str(), new testing_support::FakeCardReader(state));
  done = true;
  media.join();
  return result;
}
