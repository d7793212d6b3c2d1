// TextTerminal.Write, TextTerminal.ClearScreen and Lights.SetLight.
#include <cstdint>
#include <string>

#include "os/text.h"
#include "payload_reader.h"
#include "request_fields.h"
#include "text_terminal_handler.h"
#include "ttu_payloads.h"
#include "xfs/xfs_results.h"

namespace ttu_framework {

using nlohmann::json;
using xfs_host::CommandContext;

namespace {

// The LED number of a light named "led<n>", or nothing.
std::optional<WORD> LedNumber(const std::string& name) {
  // At least one and at most five digits may follow "led", so the conversion below has a digit to
  // read and cannot overflow: "led65536" gets this far and is refused by the range check.
  if (name.size() < 4 || name.size() > 8 || name.compare(0, 3, "led") != 0) return std::nullopt;
  if (name.find_first_not_of("0123456789", 3) != std::string::npos) return std::nullopt;
  const unsigned long number = std::stoul(name.substr(3));
  if (number > 0xFFFF) return std::nullopt;
  return static_cast<WORD>(number);
}

}  // namespace

// Reads the whole payload before the single check of the reader, so the device is not called for a
// request with a bad field. An absent position counts as 0; only the text is required.
void TextTerminalHandler::Write(CommandContext& context) {
  xfs_host::PayloadReader reader(context.payload());
  const WORD mode = PositionMode(reader);
  const auto x = reader.Integer("posX", INT16_MIN, INT16_MAX);
  const auto y = reader.Integer("posY", INT16_MIN, INT16_MAX);
  auto attributesReader = reader.Sub("textAttr");
  const WORD attributes = TextAttributes(attributesReader);
  const auto text = reader.String("text");
  reader.Require(text.has_value(), "text");
  if (!reader.ok()) return context.CompleteInvalidData(reader.error());
  const std::wstring wide = os::Utf8ToWide(*text);
  // The device gets a pointer into the local wide string, which lives until this call has
  // returned.
  context.CompleteResult(device_.Write(mode, static_cast<SHORT>(x.value_or(0)), static_cast<SHORT>(y.value_or(0)),
                                       attributes, wide.c_str()));
}

// Clears the area given in "screen", or the whole display when that object is absent. Both ways
// end in the same ClearArea call, with all four values set.
void TextTerminalHandler::ClearScreen(CommandContext& context) {
  xfs_host::PayloadReader reader(context.payload());
  const bool whole = reader.Object("screen") == nullptr;
  auto screen = reader.Sub("screen");
  auto x = screen.Integer("positionX", 0, 0xFFFF);
  auto y = screen.Integer("positionY", 0, 0xFFFF);
  auto width = screen.Integer("width", 0, 0xFFFF);
  auto height = screen.Integer("height", 0, 0xFFFF);
  if (!whole) {
    // An area must be complete: a missing member is reported under its own name instead of
    // counting as 0, and the dereferences at the end rely on this.
    for (const auto& [value, field] : {std::pair{&x, "positionX"}, std::pair{&y, "positionY"},
                                       std::pair{&width, "width"}, std::pair{&height, "height"}}) {
      screen.Require(value->has_value(), field);
    }
  }
  if (!reader.ok()) return context.CompleteInvalidData(reader.error());
  if (whole) {
    // No area given: the whole display, at its current size.
    WFSTTUSTATUS status{};
    // The size is asked of the device on each call because SetResolution may have changed it. If
    // the query fails, its result completes the command and nothing is cleared.
    const LONG result = device_.Status(&status);
    if (result != WFS_SUCCESS) return context.CompleteResult(result);
    x = y = 0;
    width = status.wDisplaySizeX;
    height = status.wDisplaySizeY;
  }
  context.CompleteResult(device_.ClearArea(static_cast<WORD>(*x), static_cast<WORD>(*y), static_cast<WORD>(*width),
                                           static_cast<WORD>(*height)));
}

// Works in two passes: the first checks and collects the settings, the second switches the LEDs. A
// bad entry anywhere in the payload therefore leaves every light as it was.
void TextTerminalHandler::SetLight(CommandContext& context) {
  xfs_host::PayloadReader reader(context.payload());
  std::vector<std::pair<WORD, WORD>> settings;
  for (const auto& [name, light] : context.payload().items()) {
    const auto led = LedNumber(name);
    if (!led) {
      reader.Fail("unknown light " + name + " (lights are led1 to led8)");
      break;
    }
    // Exactly one member, "default", is accepted, so a light with a further position is refused
    // rather than partly applied.
    if (!light.is_object() || light.size() != 1 || !light.contains("default")) {
      reader.Fail(name + " must hold only the position default");
      break;
    }
    auto position = reader.Sub(name.c_str()).Sub("default");
    const auto rate = position.OneOf("flashRate", {"off", "slow", "medium", "quick", "continuous"});
    position.Require(rate.has_value(), "flashRate");
    // Leaves the loop before the rate is dereferenced when flashRate is missing or not one of the
    // names.
    if (!reader.ok()) break;
    settings.emplace_back(*led, *FlashRateFromName(*rate));
  }
  // An empty payload is an error too. The message is set only when no earlier one exists, so the
  // first cause is what the client gets.
  if (reader.ok() && settings.empty()) reader.Fail("no light given");
  if (!reader.ok()) return context.CompleteInvalidData(reader.error());
  for (const auto& [led, command] : settings) {
    const LONG result = device_.SetLed(led, command);
    // The first device error ends the command with that result; LEDs switched before it keep their
    // new setting.
    if (result != WFS_SUCCESS) return context.CompleteResult(result);
  }
  context.CompleteResult(WFS_SUCCESS);
}

}  // namespace ttu_framework
