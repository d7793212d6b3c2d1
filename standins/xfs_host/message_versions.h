#pragma once
// The version of every message our services exchange, per message and per
// direction: the one table that the services, atmctl and the test clients
// read, so a command goes out at the version the service accepts and every
// answer carries its own current version. Pure and thread-safe.
#include <optional>
#include <string_view>

namespace xfs_host {

struct CommandVersions {
  std::string_view command;     // the version the service accepts ("major.minor")
  std::string_view completion;  // the version of its completion
};

// The versions of a command; 2.0 both ways for a name the services do not
// know.
CommandVersions CurrentCommandVersions(std::string_view name);

// The version of an event, sent for a command or unsolicited.
std::string_view CurrentEventVersion(std::string_view name);

// The major number of a "major.minor" version (both parts decimal digits);
// nothing for text of another form.
std::optional<unsigned> MajorVersion(std::string_view version);

}  // namespace xfs_host
