#pragma once
// The machine actions the browser panel may ask for, checked before anything
// is done: the page is outside input, so every field is validated here and
// only a known action with valid arguments runs. The actions themselves are
// the shared machine control ones atmctl uses.
//
//   {"action": "terminal.key", "key": "5" | "enter" | "cancel" | "clear" | "backspace"}
//   {"action": "terminal.switch", "position": "supervisor" | "inservice"}
//   {"action": "reader.plug", "plugged": true}
//   {"action": "reader.insert" | "reader.dip", "card": "chip_and_mag"}  (a delivered card)
//   {"action": "reader.insert" | "reader.dip", "cardJson": "{...}"}     (a dropped card file)
//   {"action": "reader.insert", ..., "entrance": true}
//   {"action": "reader.checkCard", "cardJson": "{...}"}  (refused unless it is a card; changes nothing)
//   {"action": "reader.withdraw"} | {"action": "reader.clearFaults"}
//   {"action": "reader.fault", "function": "UPCAStatus", "options": ["--times", "2", "--result", "8"]}
//   {"action": "board.door", "open": true}
//   {"action": "board.fkey", "key": "F1".."F8"}
//   {"action": "screen.input", "name": "RESET"}
//   {"action": "korrin.start"} | {"action": "pinpad.start"} | {"action": "pinpad.stop"}
//   (one reset utility at a time; the programs end when the hub stops)
//
// Parsing is pure and thread-safe; running blocks (files under lock, the
// simulator's socket, up to 5 s for the PIN pad window) and may run on any
// thread.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "page_programs.h"

namespace atmhub::panel {

struct PanelAction {
  std::string error;                // why the request is refused; empty when valid
  std::function<std::string()> run;  // does it: "" on success, else the reason
};

// The programs an action starts (reset utility, PIN pad) are started through
// `programs`, which must outlive the action's run.
PanelAction ParseAction(const nlohmann::json& request, PagePrograms& programs);

}  // namespace atmhub::panel
