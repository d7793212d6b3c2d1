#pragma once
// What a person does at the simulated board (devices/board.json): open and
// close the safe door, press the function keys beside the screen. Shared by
// atmctl and atmhub's panel. Any thread or process (the file is locked for
// each change); each returns "" on success, else the reason.
#include <string>
#include <string_view>

namespace machine_control {

std::string SetSafeDoor(bool open);
// Queues a function key press with its board code (0..255).
std::string PressBoardKey(int code);
// The board code of function key "F1".."F8" (the keys down the left side
// of the screen are 16..19, up the right side 24..27); -1 for another name.
int FunctionKeyCode(std::string_view name);

}  // namespace machine_control
