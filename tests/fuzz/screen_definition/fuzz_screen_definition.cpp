// A screen definition file of the screen control stand-in into its parser;
// a parsed screen is asked for the button of every key and by input name.
#include <cstdint>
#include <string>
#include <string_view>

#include "screen_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vistra::ScreenDefinition screen;
  std::string error;
  if (!vistra::ParseScreen(text, screen, error)) return 0;
  for (int key = 0; key <= 9; ++key) {
    if (const vistra::Button* button = screen.ButtonOnKey(key)) screen.ButtonNamed(button->inputName);
  }
  vistra::IsPlainName(screen.number);
  vistra::IsPlainName(screen.title);
  return 0;
}
