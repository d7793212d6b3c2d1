// `atmctl root init` step: installs the delivered screen sets (config/screens/
// <set>/) into the machine folder \ATM\Screen\<set>\ of the device root.
// Without --force an existing screen file is kept, so an engineer's edits
// survive a repeated init.
#include <filesystem>
#include <system_error>

#include "os/device_root.h"
#include "root_init.h"

namespace atmctl {
namespace {

namespace fs = std::filesystem;

std::string InstallScreenSets(const RootInitContext& context) {
  fs::path source = fs::path(context.configDir) / "screens";
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return "no screen sets in " + source.string();
  fs::path target = os::RootPath("ATM/Screen");
  auto options = context.force ? fs::copy_options::overwrite_existing : fs::copy_options::skip_existing;
  for (const auto& set : fs::directory_iterator(source, ec)) {
    if (!set.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(set.path(), ec)) {
      if (!file.is_regular_file()) continue;
      fs::path destination = target / set.path().filename() / file.path().filename();
      if (!os::EnsureParentFolders(destination)) return "cannot create " + destination.parent_path().string();
      fs::copy_file(file.path(), destination, options, ec);
      // Files of the root are private, whatever the delivered file's mode.
      if (!ec) fs::permissions(destination, fs::perms::owner_read | fs::perms::owner_write, ec);
      if (ec) return "cannot install " + destination.string() + ": " + ec.message();
    }
    if (ec) return "cannot read " + set.path().string() + ": " + ec.message();
  }
  if (ec) return "cannot read " + source.string() + ": " + ec.message();
  return {};
}

const RootInitRegistration kScreens{RootInitStep{40, "screen sets", InstallScreenSets}};

}  // namespace
}  // namespace atmctl
