// `atmctl root init` step: the delivered registry defaults.
#include "os/registry.h"
#include "root_init.h"

namespace atmctl {
namespace {

// Without --force only missing keys and values are added, so settings an
// operator changed survive a repeated init; --force writes every default.
std::string ImportRegistryDefaults(const RootInitContext& context) {
  const std::string file = context.configDir + "/defaults.reg";
  const auto mode = context.force ? os::RegImportMode::Overwrite : os::RegImportMode::KeepExisting;
  std::string error;
  if (os::ImportRegFile(file, mode, error) != os::RegStatus::Ok) return file + ": " + error;
  return {};
}

const RootInitRegistration kRegistryDefaults{{10, "registry defaults", ImportRegistryDefaults}};

}  // namespace
}  // namespace atmctl
