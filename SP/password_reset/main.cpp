// Korrin: the master password reset utility. Run by a service engineer at the
// machine; takes no arguments besides --help.
#include <iostream>
#include <string>

#include "os/device_root.h"
#include "reset_program.h"
#include "version/version.h"

namespace {

constexpr const char* kUsage =
    "usage: Korrin [--version]\n"
    "\n"
    "Master password reset utility. When the machine's master password is locked,\n"
    "the safe door is open and the board is of the expected type, it offers on its\n"
    "screens to write the default master password and key sequence (settings\n"
    "DefaultMasterPassword and DefaultKeySequence under\n"
    "HKLM\\SOFTWARE\\ATM\\PasswordReset) into the board's NVRAM. It always ends by\n"
    "requesting a reboot.\n"
    "\n"
    "Works on the device root $ATM_ROOT. On a terminal it draws its screens and\n"
    "takes F1..F8 (or 1..8); otherwise (or with ATM_SCREEN_FACE=headless) the\n"
    "screens are logged to devices/screen.log and inputs are taken from\n"
    "devices/screen.input, one name per line.\n"
    "\n"
    "Exit status: 0 when the run ended with the reboot request as planned (with or\n"
    "without a reset); 1 when a confirmed reset could not write the NVRAM (screen\n"
    "400 is shown, nothing is written) or the reboot request failed; 2 for\n"
    "arguments.\n";

}  // namespace

int main(int argc, char** argv) {
  os::SetPrivateUmask();
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (atm_version::PrintVersionIfAsked(argc, argv, "Korrin")) return 0;
  if (argc > 1) {
    std::cerr << "Korrin: takes no arguments (try 'Korrin --help')\n";
    return 2;
  }
  if (os::SayDeviceRootProblem("Korrin")) return 1;
  return RunResetUtility();
}
