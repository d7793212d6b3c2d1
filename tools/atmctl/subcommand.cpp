#include "subcommand.h"

#include <iostream>

namespace atmctl {

int RunSubcommand(const std::string& group, const char* help, const Args& args,
                  const std::vector<Subcommand>& commands) {
  const std::string hint = " (try 'atmctl " + group + " --help')";
  if (args.empty()) return UsageError(group + ": missing command" + hint);
  const Args rest(args.begin() + 1, args.end());
  for (const auto& arg : rest) {
    if (IsHelp(arg)) {
      std::cout << help;
      return kExitOk;
    }
  }
  for (const auto& command : commands) {
    if (command.name == args[0]) return command.run(rest);
  }
  return UsageError(group + ": unknown command '" + args[0] + "'" + hint);
}

}  // namespace atmctl
