// atmctl: the operator's command line for a device root.
#include <algorithm>
#include <iostream>

#include "command.h"
#include "root_access.h"
#include "os/device_root.h"
#include "version/version.h"

namespace atmctl {
namespace {

std::vector<CommandGroup>& Groups() {
  static std::vector<CommandGroup> groups;
  return groups;
}

void PrintOverview(std::ostream& out) {
  out << "usage: atmctl GROUP COMMAND [ARGS...]\n\n"
         "The operator's command line for the simulated ATM. Works on the device root\n"
         "$ATM_ROOT (default ${XDG_STATE_HOME:-~/.local/state}/atm).\n\n"
         "Groups:\n";
  auto sorted = Groups();
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.name < b.name; });
  for (const auto& g : sorted) {
    out << "  " << g.name << std::string(g.name.size() < 10 ? 10 - g.name.size() : 1, ' ') << g.summary << "\n";
  }
  out << "\nExamples:\n"
         "  atmctl root init                      create the device root with the delivered defaults\n"
         "  atmctl status                         what runs in the root, with each service's status\n"
         "  atmctl xfs send CardReader1 Common.Status\n"
         "  atmctl reader dip --card chip_and_mag\n"
         "  atmctl terminal type 1234\n"
         "\nRun 'atmctl help GROUP' or 'atmctl GROUP --help' for a group's commands and\n"
         "examples (also 'atmctl GROUP COMMAND --help');\n"
         "'atmctl --version' shows the version and the git revision of this build.\n";
}

const CommandGroup* FindGroup(const std::string& name) {
  for (const auto& group : Groups()) {
    if (group.name == name) return &group;
  }
  return nullptr;
}

// "atmctl help [GROUP]": the overview, or a group's help.
int RunHelp(const Args& args) {
  if (args.empty()) {
    PrintOverview(std::cout);
    return kExitOk;
  }
  const CommandGroup* group = args.size() == 1 ? FindGroup(args[0]) : nullptr;
  if (group == nullptr) return UsageError("help: expected one GROUP, such as 'atmctl help xfs' (try 'atmctl --help')");
  std::cout << group->help;
  return kExitOk;
}

// Empty when `args` of `group` may run on the device root; otherwise why
// not: the root does not exist, was never initialised or may not be read.
// `root init` runs on a root that was not made yet, `root path` on one the
// caller may not read.
std::string UnusableRoot(const CommandGroup& group, const Args& args) {
  const bool rootCommand = group.name == "root" && !args.empty();
  // A root the caller may not read is named with the reason before any
  // command tries it and fails with a vaguer message of its own; `root path`
  // only prints where the root is, which needs no access.
  if (const std::string problem = RootAccessProblem(os::DeviceRoot()); !problem.empty()) {
    return rootCommand && args[0] == "path" ? std::string{} : group.name + ": " + problem;
  }
  // `root init` makes the root; everything else needs one that was made.
  return rootCommand && args[0] == "init" ? std::string{} : os::DeviceRootProblem();
}

int RunGroup(const CommandGroup& group, const Args& args) {
  // "--help" anywhere after the group asks for its help, whatever the command.
  if (std::any_of(args.begin(), args.end(), IsHelp)) {
    for (const auto& [command, help] : group.commandHelp) {
      if (args[0] == command) {
        std::cout << help;
        return kExitOk;
      }
    }
    std::cout << group.help;
    return kExitOk;
  }
  if (const std::string problem = UnusableRoot(group, args); !problem.empty()) return Failure(problem);
  return group.run(args);
}

}  // namespace

AtmctlCommand::AtmctlCommand(CommandGroup group) { Groups().push_back(std::move(group)); }

const std::vector<CommandGroup>& AllGroups() { return Groups(); }

int UsageError(const std::string& message) {
  std::cerr << "atmctl: " << message << "\n";
  return kExitUsage;
}

int Failure(const std::string& message) {
  std::cerr << "atmctl: " << message << "\n";
  return kExitFailed;
}

bool IsHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

bool IsOption(const std::string& arg) { return !arg.empty() && arg.front() == '-'; }

}  // namespace atmctl

int main(int argc, char** argv) {
  os::SetPrivateUmask();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    atmctl::PrintOverview(std::cerr);
    return atmctl::kExitUsage;
  }
  if (atm_version::PrintVersionIfAsked(argc, argv, "atmctl")) return atmctl::kExitOk;
  if (atmctl::IsHelp(args[0])) {
    atmctl::PrintOverview(std::cout);
    return atmctl::kExitOk;
  }
  // Run as root on the services' root, act as its owner, so nothing created
  // here is out of the services' reach.
  if (std::string error; !atmctl::ActAsRootOwner(error)) return atmctl::Failure(error);
  const atmctl::Args rest(args.begin() + 1, args.end());
  if (args[0] == "help") return atmctl::RunHelp(rest);
  if (const atmctl::CommandGroup* group = atmctl::FindGroup(args[0]); group != nullptr) {
    return atmctl::RunGroup(*group, rest);
  }
  return atmctl::UsageError("unknown group '" + args[0] + "' (try 'atmctl --help')");
}
