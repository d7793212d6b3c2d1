#pragma once
// The simulated board's sensor and indicator unit and function keys: the file
// devices/board.json of the device root.
//
//   {
//     "safeDoorOpen": false,
//     "adaSwitchOn": false,
//     "operatorSwitchOn": false,
//     "shutdownSwitchOn": false,
//     "guideLights": {"3": 1},       light number -> state, as last set
//     "functionKeys": [27, 20]       pending key codes, oldest first
//   }
//
// A missing file means the defaults (door closed, switches off, no lights,
// no keys); a missing member takes its default. Every access locks the file
// (flock), so several threads and processes may read and change it at once.
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace board_files {

struct BoardState {
  bool safeDoorOpen = false;
  bool adaSwitchOn = false;
  bool operatorSwitchOn = false;
  bool shutdownSwitchOn = false;
  std::map<int, int> guideLights;
  std::deque<int> functionKeys;  // codes 0..255
};

// Reads the state. False when the file cannot be read or is not a valid
// state (wrong JSON or member types); `state` then holds the defaults.
bool ReadBoardState(BoardState& state);

// Reads, changes and writes back the state under one exclusive lock. False
// (and nothing written) when the file exists but is not a valid state, or on
// an I/O failure.
bool UpdateBoardState(const std::function<void(BoardState&)>& change);

// The state as the file holds it (pretty-printed JSON with a final newline).
std::string BoardStateText(const BoardState& state);

}  // namespace board_files
