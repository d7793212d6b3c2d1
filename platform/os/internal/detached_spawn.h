#pragma once
// Private to the platform layer: starting a program that runs on its own.
#include <string>
#include <vector>

namespace os::spawn_internal {

// Starts `program` (an absolute path) with `args` (argv[1..]) in a new session,
// with /dev/null as standard input and output, standard error inherited, and
// no descriptor of the caller but these. The program is handed to init (double
// fork), so the caller never reaps it and it never takes the caller's
// terminal. Does not wait for the program; blocks only until it has been
// executed. Returns false when it could not be started (exec failed).
// Thread-safe.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace os::spawn_internal
