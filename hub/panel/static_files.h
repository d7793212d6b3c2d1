#pragma once
// Serves the browser panel's files (HTML, CSS, JavaScript modules) from one
// folder: GET only, names of letters, digits, '-', '_', '.' and '/', no
// hidden or parent segments, regular files inside the folder only. Every
// answer forbids framing and loads from other origins. Thread-safe.
#include <filesystem>

#include "server/router.h"

namespace atmhub::panel {

// The panel's folder: share/atm/web beside the program's bin/ folder.
std::filesystem::path WebFolder();

HttpRoute StaticFileRoute(std::filesystem::path folder);

}  // namespace atmhub::panel
