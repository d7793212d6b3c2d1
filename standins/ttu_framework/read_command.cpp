// TextTerminal.Read: builds the read request for the device's Read slot,
// supplies the input buffer, and sends each key the device accepts as a key
// event.
#include <cstring>
#include <string>
#include <vector>

#include "key_names.h"
#include "os/text.h"
#include "payload_reader.h"
#include "request_fields.h"
#include "text_terminal_handler.h"
#include "xfs/xfs_results.h"

namespace ttu_framework {

using nlohmann::json;
using xfs_host::CommandContext;

namespace {

// The arguments of the device's Read in the types it takes. ParseRead fills them, and the command
// key lists are ready for the device only once it has returned true.
struct ReadRequest {
  WORD numOfChars = 0;
  WORD mode = 1;
  SHORT x = 0;
  SHORT y = 0;
  WORD echoMode = WFS_TTU_ECHOTEXT;
  WORD echoAttributes = 0;
  BOOL cursor = 0;
  BOOL flush = 0;
  BOOL autoEnd = 0;
  // Tells an absent activeKeys from an empty one: the device gets a null pointer for the first and
  // an empty string for the second.
  bool haveActiveKeys = false;
  std::string activeKeys;
  std::vector<WORD> activeCommandKeys;     // zero-terminated
  std::vector<WORD> terminateCommandKeys;  // zero-terminated
};

// Returns at the first unknown key, before the closing zeros are added. The unfinished lists do
// not reach the device, since the failed reader makes ParseRead return false.
void ReadActiveKeys(xfs_host::PayloadReader& reader, const json& payload, ReadRequest& request) {
  if (const json* keys = reader.Array("activeKeys")) {
    request.haveActiveKeys = true;
    for (const auto& name : *keys) {
      const auto key = name.is_string() ? KeyFromName(name.get<std::string>()) : std::nullopt;
      if (!key) return reader.Fail("activeKeys holds an unknown key " + name.dump());
      request.activeKeys.push_back(*key);
    }
  }
  if (reader.Object("activeCommandKeys")) {
    for (const auto& [name, settings] : payload.at("activeCommandKeys").items()) {
      const auto commandKey = CommandKeyFromName(name);
      if (!commandKey) return reader.Fail("activeCommandKeys holds an unknown key " + name);
      auto keySettings = reader.Sub("activeCommandKeys").Sub(name.c_str());
      // A terminating key goes into both lists. With "clear" plain and "enter" set to terminate,
      // the active list is clear, enter, 0 and the terminating list is enter, 0.
      if (keySettings.Bool("terminate").value_or(false)) request.terminateCommandKeys.push_back(*commandKey);
      request.activeCommandKeys.push_back(*commandKey);
    }
  }
  // The zeros are added even when no command key was named, because the device gets bare pointers
  // without a length.
  request.activeCommandKeys.push_back(0);
  request.terminateCommandKeys.push_back(0);
}

bool ParseRead(xfs_host::PayloadReader& reader, const json& payload, ReadRequest& request) {
  const auto numOfChars = reader.Integer("numOfChars", 0, 0xFFFE);
  reader.Require(numOfChars.has_value(), "numOfChars");
  request.numOfChars = static_cast<WORD>(numOfChars.value_or(0));
  request.mode = PositionMode(reader);
  request.x = static_cast<SHORT>(reader.Integer("posX", INT16_MIN, INT16_MAX).value_or(0));
  request.y = static_cast<SHORT>(reader.Integer("posY", INT16_MIN, INT16_MAX).value_or(0));
  const auto echo = reader.OneOf("echoMode", {"text", "invisible", "password"});
  // An absent echoMode means text; the last branch is left for "password".
  request.echoMode = !echo || *echo == "text" ? WFS_TTU_ECHOTEXT
                     : *echo == "invisible"   ? WFS_TTU_ECHOINVISIBLE
                                              : WFS_TTU_ECHOPASSWORD;
  auto echoAttributes = reader.Sub("echoAttr");
  request.echoAttributes = TextAttributes(echoAttributes);
  request.cursor = reader.Bool("visible").value_or(false) ? 1 : 0;
  request.flush = reader.Bool("flush").value_or(false) ? 1 : 0;
  request.autoEnd = reader.Bool("autoEnd").value_or(false) ? 1 : 0;
  ReadActiveKeys(reader, payload, request);
  return reader.ok();
}

}  // namespace

// Runs one read on the device. While device_.Read is under way, OnKeyPressed reports keys through
// activeRead_; the finished text goes out with the completion.
void TextTerminalHandler::Read(CommandContext& context) {
  xfs_host::PayloadReader reader(context.payload());
  ReadRequest request;
  if (!ParseRead(reader, context.payload(), request)) return context.CompleteInvalidData(reader.error());

  // The device writes at most numOfChars characters and a terminator.
  std::vector<char> buffer(std::max<std::size_t>(request.numOfChars + 1u, 2u), '\0');
  // The buffer has 11 bytes for 10 characters and 2 for none. It starts as zeros, so a read that
  // stores nothing gives an empty input.
  WFSTTUREADIN input{buffer.data(), nullptr};
  {
    // OnKeyPressed takes the same lock to send its event, so the lock covers only the change of
    // the pointer and not the device's read.
    std::lock_guard lock(readMutex_);
    activeRead_ = &context;
  }
  const LONG result = device_.Read(request.numOfChars, request.mode, request.x, request.y, request.echoMode,
                                   request.echoAttributes, request.cursor, request.flush, request.autoEnd,
                                   request.haveActiveKeys ? request.activeKeys.c_str() : nullptr,
                                   request.activeCommandKeys.data(), request.terminateCommandKeys.data(), &input);
  {
    // The pointer is cleared before the context is completed, so no key event follows the
    // completion. Taking the lock also waits for an event that is just being sent.
    std::lock_guard lock(readMutex_);
    activeRead_ = nullptr;
  }
  // After a failed read, whatever the buffer holds is dropped and only the result is sent.
  if (result != WFS_SUCCESS) return context.CompleteResult(result);
  // The buffer's size limits the search for the end of the text, should the terminator be absent.
  const std::string text(buffer.data(), os::BoundedLength(buffer.data(), buffer.size()));
  // The device delivers ANSI text while the JSON payload needs UTF-8, hence the way through wide
  // characters.
  context.CompleteResult(WFS_SUCCESS, {{"input", os::WideToUtf8(os::AnsiToWide(text))}});
}

}  // namespace ttu_framework
