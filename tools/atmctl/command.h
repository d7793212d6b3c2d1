#pragma once
// atmctl's subcommand table. Each command group lives in its own cmd_*.cpp
// and registers itself with a static AtmctlCommand object, so groups can be
// added without touching the dispatcher.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace atmctl {

// Exit statuses of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // the operation failed
inline constexpr int kExitUsage = 2;    // bad arguments

using Args = std::vector<std::string>;

struct CommandGroup {
  std::string name;     // "reg", "root", "xfs", ...
  std::string summary;  // one line for the overview
  std::string help;     // full --help text, with examples
  // Runs the group with the arguments after its name.
  std::function<int(const Args&)> run;
  // Commands with a help text of their own ("chip-source" → its --help),
  // shown for `atmctl GROUP COMMAND --help` in place of the group's.
  std::vector<std::pair<std::string, const char*>> commandHelp = {};
};

// Registers a group at static-initialisation time.
struct AtmctlCommand {
  explicit AtmctlCommand(CommandGroup group);
};

const std::vector<CommandGroup>& AllGroups();

// Writes "atmctl: <message>" to stderr and returns kExitUsage.
int UsageError(const std::string& message);
// Writes "atmctl: <message>" to stderr and returns kExitFailed.
int Failure(const std::string& message);
// True for "-h" / "--help".
bool IsHelp(const std::string& arg);
// True for an argument that starts with '-': no service name, command name,
// reader name or JSON object does.
bool IsOption(const std::string& arg);

}  // namespace atmctl
