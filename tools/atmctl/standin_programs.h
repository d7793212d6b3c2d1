#pragma once
// Helpers of the command groups that start and stop the stand-in programs
// (terminal simulator, PIN pad window).
#include <filesystem>
#include <functional>

namespace atmctl {

// The folder of atmctl, where the stand-in programs are built beside it.
std::filesystem::path ProgramFolder();

// Polls `ready` every 20 ms, in real time, for at most `timeoutMs`; true as
// soon as it returns true.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs);

}  // namespace atmctl
