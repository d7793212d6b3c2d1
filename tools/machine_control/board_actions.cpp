#include "machine_control/board_actions.h"

#include "board/board_state.h"

namespace machine_control {

std::string SetSafeDoor(bool open) {
  if (!board_files::UpdateBoardState([open](board_files::BoardState& state) { state.safeDoorOpen = open; })) {
    return "cannot update devices/board.json";
  }
  return "";
}

std::string PressBoardKey(int code) {
  if (code < 0 || code > 255) return "a function key code is 0 to 255";
  if (!board_files::UpdateBoardState([code](board_files::BoardState& state) { state.functionKeys.push_back(code); })) {
    return "cannot update devices/board.json";
  }
  return "";
}

int FunctionKeyCode(std::string_view name) {
  struct Key {
    std::string_view name;
    int code;
  };
  static constexpr Key kKeys[] = {{"F1", 16}, {"F3", 17}, {"F5", 18}, {"F7", 19},
                                  {"F8", 24}, {"F6", 25}, {"F4", 26}, {"F2", 27}};
  for (const Key& key : kKeys) {
    if (key.name == name) return key.code;
  }
  return -1;
}

}  // namespace machine_control
