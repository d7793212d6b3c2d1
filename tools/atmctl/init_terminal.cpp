// `atmctl root init` step: installs the terminal simulator where the text
// terminal service starts it, \Windows\Vexbox_640_480.exe of the device root,
// as a link to the vexbox program built beside atmctl (a link keeps the
// program's own library path working). Without --force an existing
// installation is kept.
#include <filesystem>
#include <system_error>

#include "os/device_root.h"
#include "root_init.h"

namespace atmctl {
namespace {

namespace fs = std::filesystem;

std::string InstallTerminalSimulator(const RootInitContext& context) {
  fs::path program = fs::path(context.binDir) / "vexbox";
  std::error_code ec;
  if (!fs::is_regular_file(program, ec)) return "the terminal simulator " + program.string() + " is not built";
  fs::path target = os::RootPath("Windows/Vexbox_640_480.exe");
  if (!os::EnsureParentFolders(target)) return "cannot create " + target.parent_path().string();
  if (fs::is_symlink(fs::symlink_status(target, ec)) || fs::exists(target, ec)) {
    if (!context.force) return {};
    fs::remove(target, ec);
    if (ec) return "cannot replace " + target.string() + ": " + ec.message();
  }
  fs::path built = fs::canonical(program, ec);
  if (!ec) fs::create_symlink(built, target, ec);
  if (ec) return "cannot install " + target.string() + ": " + ec.message();
  return {};
}

const RootInitRegistration kTerminalSimulator{RootInitStep{45, "terminal simulator", InstallTerminalSimulator}};

}  // namespace
}  // namespace atmctl
