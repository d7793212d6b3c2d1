#pragma once
// The browser panel's routes on the hub's port: its files at "/" and its
// live updates and actions as a WebSocket at "/panel". Server thread only.
#include <filesystem>

#include "panel/panel_hub.h"
#include "server/router.h"

namespace atmhub::panel {

inline constexpr const char* kPanelPath = "/panel";

// `hub` must outlive the router's use.
void AddPanelRoutes(Router& router, PanelHub& hub, std::filesystem::path webFolder);

}  // namespace atmhub::panel
