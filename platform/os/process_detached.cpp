// Starting a stand-in program by its own path.
#include <sys/stat.h>
#include <unistd.h>

#include "os/internal/detached_spawn.h"
#include "os/process.h"

namespace os {

bool StartDetachedProgram(const std::string& path, const std::vector<std::string>& args) {
  struct stat info {};
  if (path.empty() || path[0] != '/' || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      access(path.c_str(), X_OK) != 0) {
    return false;
  }
  return spawn_internal::SpawnDetached(path, args);
}

}  // namespace os
