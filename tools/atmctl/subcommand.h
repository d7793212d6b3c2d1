#pragma once
// Dispatching a command group's commands, shared by atmctl's groups.
#include <functional>
#include <string>
#include <vector>

#include "command.h"

namespace atmctl {

struct Subcommand {
  std::string name;
  std::function<int(const Args&)> run;  // gets the arguments after the name
};

// Runs the command named by args[0] of `group` with the arguments after it;
// a missing or unknown command is a usage error (exit 2). (A request for
// help never gets here: atmctl answers it for every group.)
int RunSubcommand(const std::string& group, const Args& args,
                  const std::vector<Subcommand>& commands);

}  // namespace atmctl
