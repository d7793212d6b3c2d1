/*
 * Turns the text terminal's C records into JSON, and flash rate names back into LED words. Word
 * values go through small name tables, and a value without a name leaves its member out instead of
 * failing the payload. Status and capabilities also carry an "xfs3" object with the raw words, so
 * such a value still reaches the client as a number. The functions share only the constant tables
 * and keep nothing between calls.
 */
#include "ttu_payloads.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "key_names.h"
#include "value_names.h"

namespace ttu_framework {

using nlohmann::json;

namespace {
constexpr xfs_host::NamedValue kTerminalTypes[] = {{0x0001, "fixed"}, {0x0002, "removable"}};
constexpr xfs_host::NamedValue kKeyboard[] = {{WFS_TTU_KBDON, "on"}, {WFS_TTU_KBDOFF, "off"}};
constexpr xfs_host::NamedValue kKeyLock[] = {{WFS_TTU_KBDLOCKON, "on"}, {WFS_TTU_KBDLOCKOFF, "off"}};
// The read ends on these command keys whenever they are active.
constexpr WORD kTerminatingKeys[] = {WFS_TTU_CK_ENTER, WFS_TTU_CK_CANCEL};
// Upper bound for the walks over device lists that a null or 0 entry ends; what lies beyond it is
// left out.
constexpr int kMaxListEntries = 256;
constexpr xfs_host::NamedValue kFlashRates[] = {{WFS_TTU_LEDOFF, "off"},
                                                {WFS_TTU_LEDSLOWFLASH, "slow"},
                                                {WFS_TTU_LEDMEDIUMFLASH, "medium"},
                                                {WFS_TTU_LEDQUICKFLASH, "quick"},
                                                {WFS_TTU_LEDCONTINUOUS, "continuous"}};
}  // namespace

// Uses the same table as StatusPayload, so a rate name taken from a status can be turned back into
// its word.
std::optional<WORD> FlashRateFromName(std::string_view name) { return xfs_host::ValueOf(kFlashRates, name); }

json StatusPayload(const WFSTTUSTATUS& status) {
  json terminal = {{"displaySizeX", status.wDisplaySizeX}, {"displaySizeY", status.wDisplaySizeY}};
  if (const auto keyboard = xfs_host::NameOf(kKeyboard, status.wKeyboard)) terminal["keyboard"] = *keyboard;
  if (const auto keyLock = xfs_host::NameOf(kKeyLock, status.wKeylock)) terminal["keyLock"] = *keyLock;
  json payload = {{"common", json::object()}, {"textTerminal", terminal}};
  if (const auto device = xfs_host::DeviceStateName(status.fwDevice)) payload["common"]["device"] = *device;
  json lights = json::object();
  for (int i = 0; i < WFS_TTU_LEDS_MAX; ++i) {
    if (const auto rate = xfs_host::NameOf(kFlashRates, status.wLEDs[i])) {
      // Light names count from 1, so wLEDs[0] is "led1". A skipped light does not shift the names
      // of the others.
      lights["led" + std::to_string(i + 1)] = {{"default", {{"flashRate", *rate}}}};
    }
  }
  // With no light to name, the member is absent rather than an empty object.
  if (!lights.empty()) payload["lights"] = lights;
  payload["xfs3"] = {{"fwDevice", status.fwDevice},
                     {"wKeyboard", status.wKeyboard},
                     {"wKeylock", status.wKeylock},
                     {"wLEDs", json(std::vector<WORD>(status.wLEDs, status.wLEDs + WFS_TTU_LEDS_MAX))},
                     {"wDisplaySizeX", status.wDisplaySizeX},
                     {"wDisplaySizeY", status.wDisplaySizeY}};
  return payload;
}

json CapabilitiesPayload(const WFSTTUCAPS& caps) {
  json resolutions = json::array();
  for (int i = 0; caps.lppResolutions && caps.lppResolutions[i] && i < kMaxListEntries; ++i) {
    const auto* r = caps.lppResolutions[i];
    // Dropped only when both sizes are 0; an entry of 16 by 0 stays in the list.
    if (r->wSizeX != 0 || r->wSizeY != 0) resolutions.push_back({{"sizeX", r->wSizeX}, {"sizeY", r->wSizeY}});
  }
  json terminal = {{"resolutions", resolutions},
                   {"keyLock", caps.bKeyLock != 0},
                   {"cursor", caps.bCursor != 0},
                   {"forms", caps.bForms != 0}};
  if (const auto type = xfs_host::NameOf(kTerminalTypes, caps.fwType)) terminal["type"] = *type;
  json xfs3 = {{"wClass", caps.wClass},         {"fwType", caps.fwType},
               {"wNumOfLEDs", caps.wNumOfLEDs}, {"bKeyLock", caps.bKeyLock},
               {"bDisplayLight", caps.bDisplayLight}, {"bCursor", caps.bCursor},
               {"bForms", caps.bForms},         {"fwCharSupport", caps.fwCharSupport}};
  return {{"textTerminal", terminal}, {"xfs3", xfs3}};
}

json KeyDetailPayload(const WFSTTUKEYDETAIL& detail) {
  json keys = json::array();
  if (detail.lpszKeys) {
    // Counts up to the terminator but at most 256 characters, so the loop below needs no check of
    // its own.
    const std::size_t length = strnlen(detail.lpszKeys, kMaxListEntries);
    for (std::size_t i = 0; i < length; ++i) keys.push_back(KeyName(detail.lpszKeys[i]));
  }
  json commandKeys = json::object();
  // The bound is tested before the entry is read, so entry 256 is never touched. A null list gives
  // an empty object.
  for (int i = 0; detail.lpwCommandKeys && i < kMaxListEntries && detail.lpwCommandKeys[i] != 0; ++i) {
    const WORD key = detail.lpwCommandKeys[i];
    const auto name = CommandKeyName(key);
    if (!name) continue;  // a key no client could name
    // Keyed by name, so a key the device lists twice still gives one member.
    commandKeys[*name] = {{"terminate", std::find(std::begin(kTerminatingKeys), std::end(kTerminatingKeys), key) !=
                                            std::end(kTerminatingKeys)}};
  }
  return {{"keys", keys}, {"commandKeys", commandKeys}};
}

}  // namespace ttu_framework
