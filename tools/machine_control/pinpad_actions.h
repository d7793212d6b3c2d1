#pragma once
// Starting and stopping the PIN pad window stand-in (mypinpad, the window
// "MyPinPad"). Shared by atmctl and atmhub's panel. Both block for up to
// 5 s while the window comes or goes; any thread.
#include <string>

namespace machine_control {

bool PinPadRunning();
// "" once the window is there (also when it already was), else the reason.
std::string StartPinPad();
// "" once the window is gone, else the reason (also when none runs).
std::string StopPinPad();

}  // namespace machine_control
