#pragma once
// The machine actions the browser panel may ask for, checked before anything
// is done: the page is outside input, so every field is validated here and
// only a known action with valid arguments runs. The actions themselves are
// the shared machine control ones atmctl uses. The actions and their
// arguments are one table, in panel_actions.cpp.
//
// Parsing is pure and thread-safe; running blocks (files under lock, the
// simulator's socket, up to 5 s for the PIN pad window) and may run on any
// thread.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "panel/page_programs.h"

namespace atmhub::panel {

// The largest card file a page may drop (its JSON text); the largest
// delivered card is far below this.
inline constexpr std::size_t kMaxCardFileBytes = 64 * 1024;

struct PanelAction {
  std::string error;                // why the request is refused; empty when valid
  std::function<std::string()> run;  // does it: "" on success, else the reason
};

// The programs an action starts (reset utility, PIN pad) are started through
// `programs`, which must outlive the action's run.
PanelAction ParseAction(const nlohmann::json& request, PagePrograms& programs);

}  // namespace atmhub::panel
