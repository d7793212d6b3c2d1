/*
 * Joins program name, version and revision into one line, and prints it when a lone --version is
 * given.
 */
#include "version/version.h"

#include <cstdio>
#include <cstring>

namespace atm_version {

std::string VersionLine(const char* program) {
  return std::string(program) + " " + ProjectVersion() + " (git " + BuildRevision() + ")";
}

bool PrintVersionIfAsked(int argc, char** argv, const char* program) {
  // argc is tested first, so argv[1] is read only when it exists.
  if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return false;
  std::printf("%s\n", VersionLine(program).c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace atm_version
