/*
 * Finds the command by a linear search of the group's table, where the first of two equal names
 * wins, and passes its exit status on unchanged.
 */
#include "subcommand.h"

namespace atmctl {

int RunSubcommand(const std::string& group, const Args& args,
                  const std::vector<Subcommand>& commands) {
  const std::string hint = " (try 'atmctl " + group + " --help')";
  if (args.empty()) return UsageError(group + ": missing command" + hint);
  const Args rest(args.begin() + 1, args.end());
  for (const auto& command : commands) {
    if (command.name == args[0]) return command.run(rest);
  }
  return UsageError(group + ": unknown command '" + args[0] + "'" + hint);
}

}  // namespace atmctl
