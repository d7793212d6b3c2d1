#pragma once
// The reset utility's last screen, as the screen control recorded it in
// devices/screen.log (run without a terminal). Pure; thread-safe.
#include <string>

#include <nlohmann/json.hpp>

namespace atmhub::panel {

// From the end of the screen log: {"number": "100", "lines": [...],
// "buttons": [{"key": "F2", "input": "RESET", "label": "..."}], "events":
// [lines logged after it]}; "number" is null when no screen was shown.
nlohmann::json LastScreen(const std::string& logText);

}  // namespace atmhub::panel
