// mypinpad: owns the top-level window "MyPinPad" that the text terminal
// service tells when a keyboard read starts and stops, and appends each of
// those messages to devices/pinpad.log of the device root. Ends when its
// window is closed or on SIGTERM/SIGINT.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "TtuSimulatorProtocol.h"
#include "os/append_file.h"
#include "os/clock.h"
#include "os/device_root.h"
#include "os/winmsg.h"
#include "version/version.h"

namespace {

constexpr const char* kUsage =
    "usage: mypinpad [--version]\n"
    "\n"
    "Stand-in for the PIN pad service: owns the window \"MyPinPad\" and appends\n"
    "each read start and read stop it is sent to devices/pinpad.log of the\n"
    "device root, one line each:\n"
    "  2026-01-02 10:11:12.345 WM_SIM_READ_START wParam=0 lParam=0\n"
    "Ends when its window is closed ('atmctl pinpad stop') or on SIGTERM.\n";

constexpr const char* kTitle = "MyPinPad";

std::atomic<bool> g_stop{false};

void OnStopSignal(int) { g_stop = true; }

// One line per message. A line that cannot be written is reported on
// standard error with the reason.
void AppendToLog(const char* name, std::uint64_t wParam, std::int64_t lParam) {
  os::LocalTime now = os::LocalNow();
  char line[160];
  int length = std::snprintf(line, sizeof(line), "%04d-%02d-%02d %02d:%02d:%02d.%03d %s wParam=%llu lParam=%lld\n",
                             now.year, now.month, now.day, now.hour, now.minute, now.second, now.millisecond, name,
                             static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
  const std::filesystem::path file = os::RootPath("devices/pinpad.log");
  const std::string problem = length > 0 && length < static_cast<int>(sizeof(line))
                                  ? os::AppendWholeEntry(file, std::string_view(line, static_cast<std::size_t>(length)))
                                  : "the line does not fit its buffer";
  if (!problem.empty()) std::fprintf(stderr, "mypinpad: %s not logged to %s: %s\n", name, file.c_str(), problem.c_str());
}

std::int64_t PinPadProcedure(os::WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                             std::int64_t lParam) {
  switch (message) {
    case WM_SIM_READ_START:
      AppendToLog("WM_SIM_READ_START", wParam, lParam);
      return 0;
    case WM_SIM_READ_STOP:
      AppendToLog("WM_SIM_READ_STOP", wParam, lParam);
      return 0;
    case os::kMsgDestroy:
      os::PostQuit(0);
      return 0;
    default:
      return os::DefaultWindowProcedure(window, message, wParam, lParam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  os::SetPrivateUmask();
  if (argc > 1) {
    std::string arg = argv[1];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (atm_version::PrintVersionIfAsked(argc, argv, "mypinpad")) return 0;
    std::fprintf(stderr, "mypinpad: unknown argument '%s' (try --help)\n", arg.c_str());
    return 2;
  }
  if (os::SayDeviceRootProblem("mypinpad")) return 1;
  if (os::FindWindowByTitle(kTitle) != os::kNoWindow) {
    std::fprintf(stderr, "mypinpad: a window \"%s\" already exists in this device root\n", kTitle);
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  os::RegisterWindowClass(kTitle, PinPadProcedure);
  os::WindowHandle window = os::CreateTopLevelWindow(kTitle, kTitle);
  if (window == os::kNoWindow) {
    std::fprintf(stderr, "mypinpad: cannot create the window\n");
    return 1;
  }
  os::WindowMessage message;
  while (!g_stop) {
    os::MessageWait got = os::WaitWindowMessage(message, 200);
    if (got == os::MessageWait::Quit) return os::QuitCode();
    if (got == os::MessageWait::Message) os::DispatchWindowMessage(message);
  }
  os::DestroyTopLevelWindow(window);
  return 0;
}
