// vexbox: the terminal simulator the text terminal service draws on and reads
// keys from. See --help.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "TtuSimulatorProtocol.h"
#include "control_server.h"
#include "curses_face.h"
#include "os/device_root.h"
#include "os/registry.h"
#include "os/service_manager.h"
#include "os/shared_block.h"
#include "os/winmsg.h"
#include "terminal.h"
#include "version/version.h"

namespace {

constexpr const char* kUsage =
    "usage: vexbox [--headless] [--title TITLE]\n"
    "\n"
    "The text terminal simulator. It opens a top-level window that the text\n"
    "terminal service finds by its title, draws what the service writes, and\n"
    "hands the keys typed on it to the service.\n"
    "\n"
    "  --headless     no face, even on a terminal (also without a terminal)\n"
    "  --version      the version and the git revision of this build\n"
    "  --title TITLE  window title; default after WindowResolution under\n"
    "                 HKLM\\SOFTWARE\\ATM\\DEVINFO\\TTU: 0 Vexbox_640_480,\n"
    "                 1 Vexbox_800_600 (default), 2 Vexbox_1024_768\n"
    "\n"
    "Keys on the face: Enter, Esc = Cancel, Backspace = Clear, F9 supervisor,\n"
    "F10 in service, Ctrl-Q close. Tests and engineers drive it through\n"
    "devices/terminal.sock of the device root ('atmctl terminal --help').\n";

constexpr const char* kWindowClass = "Vexbox";

// Two flags because the endings differ: a requested close is announced to the service, a signal
// alone is not. Both are atomic, as a signal handler or the control server's thread may set them
// while the main loop reads.
std::atomic<bool> g_stopSignalled{false};
std::atomic<bool> g_closeRequested{false};
// The window procedure receives no context of its own, so it reaches main's local Terminal through
// this pointer. It is set before the window class is registered and cleared after the window is
// destroyed.
vexbox::Terminal* g_terminal = nullptr;

// Only stores a flag, since little else is allowed in a signal handler; the main loop does the
// actual shutdown.
void OnStopSignal(int) { g_stopSignalled = true; }

std::string TitleFromRegistry() {
  static const char* const kTitles[] = {"Vexbox_640_480", "Vexbox_800_600", "Vexbox_1024_768"};
  DWORD resolution = 1;
  os::RegKey key;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\DEVINFO\\TTU", false, key) == os::RegStatus::Ok) {
    key.GetDword(L"WindowResolution", resolution);
  }
  // The default of 1 survives a key that cannot be opened, and a number out of range falls back to
  // it too: 7 gives Vexbox_800_600.
  return kTitles[resolution <= 2 ? resolution : 1];
}

std::int64_t VexboxProcedure(os::WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                             std::int64_t lParam) {
  // The terminal gets the first look and returns false for message types it does not know, which
  // then fall through to the close check and the default handling.
  if (g_terminal != nullptr && g_terminal->HandleServiceMessage(message, wParam, lParam)) return 0;
  if (message == os::kMsgClose) {
    // The window is not destroyed here, so that main can leave its loop and tell the service
    // first.
    g_closeRequested = true;
    return 0;
  }
  return os::DefaultWindowProcedure(window, message, wParam, lParam);
}

void InstallSignalHandlers() {
  // Zeroed flags mean no SA_RESTART, so a signal can interrupt a blocking system call instead of
  // having it resumed.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

void ApplyFaceInput(const vexbox::FaceInput& input, vexbox::Terminal& terminal, vexbox::CursesFace& face) {
  switch (input.action) {
    case vexbox::FaceAction::Key:
      switch (terminal.PressKey(input.key)) {
        case vexbox::KeyResult::Delivered:
          face.Note("");
          break;
        case vexbox::KeyResult::NoService:
          face.Note("No service is connected: key ignored.");
          break;
        case vexbox::KeyResult::InputFull:
          face.Note("Input buffer full: key ignored.");
          break;
        // Also covers a key that was stored but whose message could not be posted: it already
        // counts in the shared input buffer.
        default:
          face.Note("The service did not take the key.");
          break;
      }
      break;
    case vexbox::FaceAction::Supervisor:
    case vexbox::FaceAction::InService:
      // The switch position changes even when this returns false; only the telling failed.
      face.Note(terminal.SwitchOperator(input.action == vexbox::FaceAction::Supervisor)
                    ? ""
                    : "Operator switch set; the service was not told.");
      break;
    case vexbox::FaceAction::Close:
      g_closeRequested = true;
      break;
    case vexbox::FaceAction::None:
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A umask affects only what is created afterwards, so it is set before the shared block and the
  // socket.
  os::SetPrivateUmask();
  bool headless = false;
  std::string title;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("%s\n", atm_version::VersionLine("vexbox").c_str());
      return 0;
    } else if (arg == "--headless") {
      headless = true;
    } else if (arg == "--title" && i + 1 < argc && argv[i + 1][0] != '\0') {
      // A missing or empty value falls through to the error branch, so an empty title later means
      // that none was given.
      title = argv[++i];
    } else {
      std::fprintf(stderr, "vexbox: unknown or incomplete argument '%s' (try --help)\n", arg.c_str());
      return 2;
    }
  }
  if (os::SayDeviceRootProblem("vexbox")) return 1;
  if (title.empty()) title = TitleFromRegistry();
  // The face reads keys from one stream and paints on the other, so redirecting either one makes
  // the run headless.
  headless = headless || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO);

  // The service may not have created the block yet: it starts us first.
  os::SharedBlock block;
  if (!block.OpenOrCreate(ttu_sim::kSharedBlockName, ttu_sim::kSharedBlockSize)) {
    std::fprintf(stderr, "vexbox: cannot open the shared block %s\n", ttu_sim::kSharedBlockName);
    return 1;
  }
  // The terminal keeps a bare pointer into the block, which is declared earlier and therefore
  // outlives it.
  vexbox::Terminal terminal(title, static_cast<unsigned char*>(block.data()));
  g_terminal = &terminal;

  if (!os::RegisterWindowClass(kWindowClass, VexboxProcedure)) return 1;
  os::WindowHandle window = os::CreateTopLevelWindow(kWindowClass, title);
  if (window == os::kNoWindow) {
    std::fprintf(stderr, "vexbox: cannot create the window '%s'\n", title.c_str());
    return 1;
  }
  vexbox::ControlServer control(terminal, [window] {
    // Runs on the control server's thread. The flag is set before the message is posted, so the
    // loop finds it as soon as it wakes.
    g_closeRequested = true;
    os::PostWindowMessage(window, os::kMsgClose, 0, 0);  // wakes the message loop
  });
  std::string error;
  if (!control.Start(error)) {
    std::fprintf(stderr, "vexbox: %s\n", error.c_str());
    os::DestroyTopLevelWindow(window);
    return 1;
  }
  InstallSignalHandlers();
  // The window and the control socket exist: the service can find us.
  os::NotifyServiceReady();

  std::unique_ptr<vexbox::CursesFace> face;
  // Created after the start-up checks, so that their error messages reach an ordinary screen and
  // not one held by curses.
  if (!headless) face = std::make_unique<vexbox::CursesFace>();
  if (headless) {
    std::printf("vexbox: window %llu \"%s\" ready\n", static_cast<unsigned long long>(window), title.c_str());
    std::fflush(stdout);
  }

  while (!g_stopSignalled && !g_closeRequested) {
    os::WindowMessage message;
    // Typed keys do not end this wait, so with a face it is kept to 30 ms to make typing feel
    // prompt. Headless, the time-out mainly bounds how late a stop flag is noticed.
    os::MessageWait got = os::WaitWindowMessage(message, face ? 30 : 200);
    if (got == os::MessageWait::Quit) break;
    if (got == os::MessageWait::Message) os::DispatchWindowMessage(message);
    if (face) {
      for (vexbox::FaceInput input = face->Poll(); input.action != vexbox::FaceAction::None;
           input = face->Poll()) {
        ApplyFaceInput(input, terminal, *face);
      }
      // Called on every pass, even without a message, because the beep mark has to vanish by
      // itself; Draw returns early when nothing changed.
      face->Draw(terminal.View());
    }
  }
  // A user's close (not a signal) tells the service, which then waits for the
  // simulator to come back.
  os::NotifyServiceStopping();
  // Done while the window and the shared block still exist, and skipped when only a signal ended
  // the loop.
  if (g_closeRequested) terminal.AnnounceClose();
  face.reset();
  // Ends the server thread before the window goes, as its close callback posts to that window and
  // its commands use the terminal.
  control.Stop();
  os::DestroyTopLevelWindow(window);
  g_terminal = nullptr;
  return 0;
}
