/*
 * Looks up message versions in a table fixed at compile time and reads the major number out of
 * version text. The lookups return views of string literals, so the results stay valid for the
 * whole run. An unknown name gets a default, not an error.
 */
#include "message_versions.h"

#include <array>
#include <charconv>

namespace xfs_host {
namespace {

struct CommandEntry {
  std::string_view name;
  CommandVersions versions;
};

// The two versions of an entry can differ: CardReader.ChipPower is accepted at 2.0 and completed
// at 3.0, Lights.SetLight the other way round.
constexpr std::array kCommands{
    CommandEntry{"Common.Status", {"2.0", "3.0"}},
    CommandEntry{"Common.Capabilities", {"2.0", "3.0"}},
    CommandEntry{"Common.Cancel", {"2.0", "2.0"}},
    CommandEntry{"CardReader.ReadRawData", {"2.0", "3.0"}},
    CommandEntry{"CardReader.ChipIO", {"3.0", "3.0"}},
    CommandEntry{"CardReader.ChipPower", {"2.0", "3.0"}},
    CommandEntry{"CardReader.Reset", {"2.0", "2.0"}},
    CommandEntry{"CardReader.Move", {"2.0", "2.0"}},
    CommandEntry{"CardReader.WriteRawData", {"2.0", "2.0"}},
    CommandEntry{"CardReader.SetKey", {"2.0", "2.0"}},
    CommandEntry{"CardReader.ResetCount", {"2.0", "2.0"}},
    CommandEntry{"TextTerminal.GetKeyDetail", {"2.0", "2.0"}},
    CommandEntry{"TextTerminal.Write", {"2.0", "2.0"}},
    CommandEntry{"TextTerminal.Read", {"2.0", "2.0"}},
    CommandEntry{"TextTerminal.ClearScreen", {"2.0", "2.0"}},
    CommandEntry{"TextTerminal.Beep", {"2.0", "2.0"}},
    CommandEntry{"TextTerminal.SetResolution", {"2.0", "2.0"}},
    CommandEntry{"TextTerminal.Reset", {"2.0", "2.0"}},
    CommandEntry{"Lights.SetLight", {"3.0", "2.0"}},
};

}  // namespace

CommandVersions CurrentCommandVersions(std::string_view name) {
  for (const auto& entry : kCommands) {
    if (entry.name == name) return entry.versions;
  }
  return {"2.0", "2.0"};
}

std::string_view CurrentEventVersion(std::string_view name) {
  return name == "Common.StatusChangedEvent" ? "3.0" : "2.0";
}

std::optional<unsigned> MajorVersion(std::string_view version) {
  const auto dot = version.find('.');
  // Both parts must be there: "2", ".0" and "2." are refused.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == version.size()) return std::nullopt;
  const auto digits = [](std::string_view part) { return part.find_first_not_of("0123456789") == std::string_view::npos; };
  const std::string_view major = version.substr(0, dot);
  // "2.0.1" fails because its second part holds a dot. Nine digits at most keep the major number
  // within 32 bits, so the conversion below cannot overflow.
  if (!digits(major) || !digits(version.substr(dot + 1)) || major.size() > 9) return std::nullopt;
  unsigned value = 0;
  std::from_chars(major.data(), major.data() + major.size(), value);
  return value;
}

}  // namespace xfs_host
