/*
 * Stores the simulated board's switches, guide lights and pending keys as one JSON document in a
 * file that is locked for each read or change. A read takes a shared lock, loads the whole text
 * and parses it over a default state. An update holds one exclusive lock while it loads, parses,
 * runs the caller's change and rewrites the file, so no other update that uses this lock can slip
 * in between.
 */
#include "board_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "os/device_root.h"
#include "os/locked_file.h"

namespace board_files {
namespace {

std::filesystem::path StateFile() { return os::RootPath("devices/board.json"); }

// Passes its own offset to pread, so the descriptor's file position is neither used nor moved. A
// result of 0 bytes marks the end of the file.
bool ReadAll(int fd, std::string& text) {
  text.clear();
  char chunk[4096];
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, chunk, sizeof chunk, offset);
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(chunk, static_cast<std::size_t>(n));
    offset += n;
  }
}

// An absent member counts as success and leaves the value as it was, which is how defaults
// survive. Only a member of the wrong type fails.
bool ReadFlag(const nlohmann::json& doc, const char* name, bool& value) {
  auto it = doc.find(name);
  if (it == doc.end()) return true;
  if (!it->is_boolean()) return false;
  value = it->get<bool>();
  return true;
}

// The type test must come first, because get throws on a value that is not a number.
bool IsByte(const nlohmann::json& value) {
  return value.is_number_integer() && value.get<long long>() >= 0 && value.get<long long>() <= 255;
}

bool Parse(const std::string& text, BoardState& state) {
  state = BoardState{};
  // UpdateBoardState may have just created the file with no content, so empty text means the
  // default state and not bad JSON.
  if (text.empty()) return true;
  // The last argument turns exceptions off; a syntax error comes back as a discarded value
  // instead.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  if (!ReadFlag(doc, "safeDoorOpen", state.safeDoorOpen) || !ReadFlag(doc, "adaSwitchOn", state.adaSwitchOn) ||
      !ReadFlag(doc, "operatorSwitchOn", state.operatorSwitchOn) ||
      !ReadFlag(doc, "shutdownSwitchOn", state.shutdownSwitchOn)) {
    return false;
  }
  if (auto it = doc.find("guideLights"); it != doc.end()) {
    if (!it->is_object()) return false;
    for (const auto& [name, value] : it->items()) {
      // At most three digits and nothing else, so stoi below can neither throw nor overflow.
      if (!IsByte(value) || name.empty() || name.size() > 3 ||
          name.find_first_not_of("0123456789") != std::string::npos) {
        return false;
      }
      state.guideLights[std::stoi(name)] = value.get<int>();
    }
  }
  if (auto it = doc.find("functionKeys"); it != doc.end()) {
    if (!it->is_array()) return false;
    for (const auto& code : *it) {
      if (!IsByte(code)) return false;
      state.functionKeys.push_back(code.get<int>());
    }
  }
  return true;
}

}  // namespace

std::string BoardStateText(const BoardState& state) {
  nlohmann::json lights = nlohmann::json::object();
  // JSON object keys are strings, so light 3 is stored under "3" and Parse turns it back into a
  // number.
  for (const auto& [light, value] : state.guideLights) lights[std::to_string(light)] = value;
  nlohmann::json doc = {
      {"safeDoorOpen", state.safeDoorOpen},
      {"adaSwitchOn", state.adaSwitchOn},
      {"operatorSwitchOn", state.operatorSwitchOn},
      {"shutdownSwitchOn", state.shutdownSwitchOn},
      {"guideLights", lights},
      {"functionKeys", nlohmann::json(std::vector<int>(state.functionKeys.begin(), state.functionKeys.end()))},
  };
  return doc.dump(2) + "\n";
}

bool ReadBoardState(BoardState& state) {
  state = BoardState{};
  std::error_code ec;
  if (!std::filesystem::exists(StateFile(), ec)) return true;
  os::LockedFile file(StateFile(), O_RDONLY, os::LockedFile::Lock::Shared);
  std::string text;
  if (file.fd() >= 0 && ReadAll(file.fd(), text) && Parse(text, state)) return true;
  // Parse may have filled some members before it failed, so the state is reset to pure defaults.
  state = BoardState{};
  return false;
}

bool UpdateBoardState(const std::function<void(BoardState&)>& change) {
  const auto path = StateFile();
  if (!os::EnsureParentFolders(path)) return false;
  os::LockedFile file(path, O_RDWR | O_CREAT, os::LockedFile::Lock::Exclusive);
  std::string text;
  BoardState state;
  // Returning here, before any write, keeps an invalid file's content as it is.
  if (file.fd() < 0 || !ReadAll(file.fd(), text) || !Parse(text, state)) return false;
  change(state);
  const std::string updated = BoardStateText(state);
  // The old text is cut off first because the new one can be shorter: a switch going from false to
  // true saves one byte, and a stale tail would break the JSON.
  return ::ftruncate(file.fd(), 0) == 0 &&
         ::pwrite(file.fd(), updated.data(), updated.size(), 0) == static_cast<ssize_t>(updated.size());
}

}  // namespace board_files
