// atmctl root: creating and filling a device root, and running the
// registered `root init` steps.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "command.h"
#include "os/device_root.h"
#include "root_init.h"
#include "machine_control/standin_programs.h"
#include "subcommand.h"

namespace atmctl {
namespace {

constexpr const char* kRootHelp =
    "usage: atmctl root init [--force]\n"
    "       atmctl root path\n\n"
    "init   creates the device root ($ATM_ROOT, default ${XDG_STATE_HOME:-~/.local/state}/atm)\n"
    "       with its folders and fills it with the delivered defaults: registry values\n"
    "       from defaults.reg of the config folder ($ATM_CONFIG_DIR, default\n"
    "       <program folder>/../share/atm/config) and whatever else the installed\n"
    "       components provide. Without --force, what the root already holds is kept\n"
    "       and only missing keys, values and files are added; with --force the\n"
    "       delivered defaults overwrite what exists.\n"
    "path   prints the device root in use.\n\n"
    "Examples:\n"
    "  ATM_ROOT=/tmp/atm atmctl root init\n"
    "  atmctl root init --force\n"
    "  atmctl root path\n";

// The vector is a local static, built on the first call, so a registration in any file can append
// to it during static initialisation, whichever file is initialised first. A vector at namespace
// scope might not be constructed yet at that point.
std::vector<RootInitStep>& Steps() {
  static std::vector<RootInitStep> steps;
  return steps;
}

// $ATM_CONFIG_DIR, or the config folder installed next to the programs.
std::string ConfigFolder() {
  // An empty variable counts as unset. The fallback resolves ".." in the text of the path alone: a
  // program folder of /opt/atm/bin gives /opt/atm/share/atm/config.
  const char* configured = getenv("ATM_CONFIG_DIR");
  if (configured != nullptr && *configured != '\0') return configured;
  return (machine_control::ProgramFolder() / ".." / "share" / "atm" / "config").lexically_normal().string();
}

// Every argument is checked before the disk is touched, so a mistyped option changes nothing.
int RunInit(const Args& args) {
  RootInitContext context;
  for (const std::string& arg : args) {
    if (arg != "--force") return UsageError("root init: unknown option '" + arg + "' (try 'atmctl root --help')");
    context.force = true;
  }
  context.configDir = ConfigFolder();
  context.binDir = machine_control::ProgramFolder().string();
  const std::string root = os::DeviceRoot().string();
  // The folders must exist before the steps run, because steps write files below the root, such as
  // devices/board.json.
  if (!os::EnsureRootLayout()) return Failure("root init: cannot create the device root " + root);

  // Registration order across files is not fixed, so the order numbers decide: registry defaults
  // (10) run before the board (30). Steps with equal numbers keep their registration order.
  std::vector<RootInitStep> steps = Steps();
  std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  for (const RootInitStep& step : steps) {
    // An empty string means success. The first error ends the run before the mark is written, and
    // what earlier steps did stays in place.
    std::string error = step.run(context);
    if (!error.empty()) return Failure("root init: " + step.name + ": " + error);
  }
  // Only a root whose every step ran is one the programs accept.
  if (!os::MarkRootInitialised()) return Failure("root init: cannot write the mark " + root + "/initialised");
  std::cout << "device root ready: " << root << "\n";
  return kExitOk;
}

int RunPath(const Args& args) {
  if (!args.empty()) return UsageError("root path: takes no arguments");
  std::cout << os::DeviceRoot().string() << "\n";
  return kExitOk;
}

int RunRoot(const Args& args) {
  return RunSubcommand("root", args, {{"init", RunInit}, {"path", RunPath}});
}

}  // namespace

// Only stores the step; it runs when RunInit walks the list.
RootInitRegistration::RootInitRegistration(RootInitStep step) { Steps().push_back(std::move(step)); }

namespace {
const AtmctlCommand kRootCommand{{"root", "create and fill the device root", kRootHelp, RunRoot}};
}  // namespace

}  // namespace atmctl
