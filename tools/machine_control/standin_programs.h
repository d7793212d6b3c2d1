#pragma once
// Helpers for starting and stopping the stand-in programs
// (terminal simulator, PIN pad window).
#include <filesystem>
#include <functional>

namespace machine_control {

// The folder of the running program (atmctl, atmhub), where the stand-in
// programs are built beside it.
std::filesystem::path ProgramFolder();

// Polls `ready` every 20 ms, in real time, for at most `timeoutMs`; true as
// soon as it returns true.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs);

}  // namespace machine_control
