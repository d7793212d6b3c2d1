#include "machine_control/standin_programs.h"

#include "os/clock.h"
#include "os/process.h"

namespace machine_control {

std::filesystem::path ProgramFolder() { return std::filesystem::path(os::CurrentProgramPath()).parent_path(); }

bool WaitUntil(const std::function<bool()>& ready, int timeoutMs) {
  const std::uint64_t deadline = os::NowMs() + static_cast<std::uint64_t>(timeoutMs);
  for (;;) {
    if (ready()) return true;
    if (os::NowMs() >= deadline) return false;
    os::SleepReal(20);
  }
}

}  // namespace machine_control
