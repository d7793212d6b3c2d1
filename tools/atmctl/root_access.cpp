/*
 * Settles whether the caller can work on the device root: a superuser takes on the owner's
 * identity for the rest of the process, and a refused caller gets a message saying what stands in
 * the way.
 */
#include "root_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/device_root.h"

namespace atmctl {
namespace {

std::string UserName(uid_t uid) {
  if (const passwd* entry = ::getpwuid(uid); entry != nullptr) return entry->pw_name;
  return std::to_string(uid);
}

}  // namespace

bool ActAsRootOwner(std::string& error) {
  if (::geteuid() != 0) return true;
  struct stat info {};
  if (::stat(os::DeviceRoot().c_str(), &info) != 0 || info.st_uid == 0) return true;
  const passwd* owner = ::getpwuid(info.st_uid);
  const gid_t group = owner != nullptr ? owner->pw_gid : info.st_gid;
  // Groups are changed first, because after setuid the process no longer has the right to do it.
  // An owner without a passwd entry gets the folder's group and no supplementary groups.
  const bool groupsSet = owner != nullptr ? ::initgroups(owner->pw_name, group) == 0 : ::setgroups(0, nullptr) == 0;
  if (!groupsSet || ::setgid(group) != 0 || ::setuid(info.st_uid) != 0) {
    error = "cannot act as " + UserName(info.st_uid) + ", the owner of the device root " +
            os::DeviceRoot().string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string RootAccessProblem(const std::filesystem::path& root) {
  if (::access(root.c_str(), R_OK | X_OK) == 0 || errno == ENOENT) return "";
  // Saved at once, since later calls may overwrite errno.
  const int reason = errno;
  std::string text = "cannot read the device root " + root.string() + ": " + std::strerror(reason);
  struct stat info {};
  // stat needs only search permission on the folders above, so its success means the root itself
  // refuses access.
  if (reason == EACCES && ::stat(root.c_str(), &info) == 0) {
    const std::string owner = UserName(info.st_uid);
    text += "; it belongs to the user '" + owner + "': run as that user or as root, e.g. 'sudo -u " + owner +
            " ATM_ROOT=" + root.string() + " atmctl ...'";
  } else if (reason == EACCES) {
    text += "; a folder above it may not be entered by this user";
  }
  return text;
}

}  // namespace atmctl
