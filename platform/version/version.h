#pragma once
// The version every program reports with --version: the project version and
// the git revision of the build. All functions are thread-safe and return
// static text or a new string.
#include <string>

namespace atm_version {

// The project version, "MAJOR.MINOR.PATCH".
const char* ProjectVersion();

// The short git revision the build came from, "-dirty" appended when the
// checkout had uncommitted changes; "unknown" outside a git checkout.
const char* BuildRevision();

// "<program> <version> (git <revision>)".
std::string VersionLine(const char* program);

// When the arguments are exactly "--version", prints VersionLine(program) on
// standard output and returns true; otherwise returns false and prints nothing.
bool PrintVersionIfAsked(int argc, char** argv, const char* program);

}  // namespace atm_version
