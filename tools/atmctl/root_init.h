#pragma once
// Steps of `atmctl root init`. Each component that needs something installed
// in a fresh device root (registry defaults, programs, screens, board blocks)
// registers one step in its own init_*.cpp. Steps run in order of `order`
// (registry import is 10; later steps use higher numbers).
#include <functional>
#include <string>

namespace atmctl {

struct RootInitContext {
  bool force = false;          // --force: overwrite what exists
  std::string configDir;       // the delivered config folder
  std::string binDir;          // folder of the built programs
};

struct RootInitStep {
  int order;
  std::string name;
  // Returns an empty string on success, else the error message.
  std::function<std::string(const RootInitContext&)> run;
};

struct RootInitRegistration {
  explicit RootInitRegistration(RootInitStep step);
};

}  // namespace atmctl
