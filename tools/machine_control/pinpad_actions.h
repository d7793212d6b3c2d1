#pragma once
// Starting and stopping the PIN pad window stand-in (mypinpad, the window
// "MyPinPad"). Shared by atmctl and atmhub's panel. Both block for up to
// 5 s while the window comes or goes; any thread.
#include <functional>
#include <string>

namespace machine_control {

bool PinPadRunning();
// "" once the window is there (also when it already was), else the reason.
// `start` starts the program at the path it is given ("" or the reason it
// cannot); by default detached from the caller.
std::string StartPinPad(const std::function<std::string(const std::string& program)>& start = {});
// "" once the window is gone, else the reason (also when none runs).
std::string StopPinPad();

}  // namespace machine_control
