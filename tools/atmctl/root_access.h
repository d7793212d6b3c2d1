#pragma once
// Who may use a device root. The installed services run as the user `atm`
// in /var/lib/atm, whose folders are private to that user.
#include <filesystem>
#include <string>

namespace atmctl {

// When atmctl runs as the superuser on a device root that belongs to another
// user, it continues as that user (its user and group ids, its supplementary
// groups), so every file it creates in the root stays readable and writable
// for the services. Does nothing otherwise. False with a reason when the
// switch was needed but failed. Call once, before any command runs.
bool ActAsRootOwner(std::string& error);

// Empty when the caller may read `root` (or it does not exist); otherwise a
// message that names the root, its owner and how to ask as that user.
std::string RootAccessProblem(const std::filesystem::path& root);

}  // namespace atmctl
