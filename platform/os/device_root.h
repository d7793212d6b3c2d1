#pragma once
// The device root: the one folder under which every file the system reads or
// writes on "the machine" lives.
//
//   $ATM_ROOT, or ${XDG_STATE_HOME:-$HOME/.local/state}/atm when unset.
//
// Layout: registry.db, ATM/ (with ATM/Trace/), Windows/, nvram/, phys/, shm/,
// winmsg/, xfs/, devices/, reboot.log, and the mark `initialised` that
// `atmctl root init` leaves. Folders are 0700, files 0600.
//
// Thread-safe. The root is read from the environment at each call, so a test
// may point ATM_ROOT elsewhere before it starts the code under test.
#include <filesystem>
#include <string>
#include <string_view>

namespace os {

// The root folder (not created by this call).
std::filesystem::path DeviceRoot();

// True while DeviceRoot() gives `root`, an earlier result of it: for writers
// that keep a file of the root open between calls. Cheap (no allocation)
// while ATM_ROOT names the same absolute folder; otherwise it works the root
// out again.
bool IsDeviceRoot(const std::filesystem::path& root);

// Maps a machine path ("\ATM\DING.WAV", "/ATM/DING.WAV", "ATM\x") into the
// root. Both separators are accepted; a leading drive-less separator is
// optional. Names are kept as written (case-sensitive). A path with a ".."
// component, a NUL, or one that would otherwise leave the root is refused:
// the result is false and `out` is left empty.
bool MapPath(std::wstring_view machinePath, std::filesystem::path& out);
bool MapPath(std::string_view machinePath, std::filesystem::path& out);

// A path inside the root from a relative Linux path of the system's own
// ("nvram/system5.bin"). The caller passes only fixed, trusted names.
std::filesystem::path RootPath(std::string_view relative);

// Creates the root and its standard folders (mode 0700) when missing.
// Returns false when a folder cannot be created.
bool EnsureRootLayout();

// Leaves the mark of an initialised root (the file `initialised`, holding
// the local time it was written). False when it cannot be
// written.
bool MarkRootInitialised();

// Empty when the root exists and was initialised; otherwise the message that
// says what is wrong and how to mend it: "the device root <path> does not
// exist (create it with 'atmctl root init')" for a missing root, a like one
// for a root that was never initialised or cannot be read. Every program
// checks this before it touches the root, so a mistyped ATM_ROOT creates
// nothing.
std::string DeviceRootProblem();

// Says the problem of DeviceRootProblem on standard error as
// "<program>: <problem>" and returns true when there is one; the program then
// ends with exit code 1.
bool SayDeviceRootProblem(const char* program);

// Creates the parent folders of a path inside the root with mode 0700.
bool EnsureParentFolders(const std::filesystem::path& file);

// Sets the process umask to 077 so nothing in the root is readable by other
// users. Every program calls this first.
void SetPrivateUmask();

}  // namespace os
