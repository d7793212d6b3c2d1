#pragma once
// A screen set: the folder <machine folder>\<set name>\ of the device root,
// holding one file "<number>.txt" per screen (format: screen_definition.h).
#include <filesystem>
#include <string>
#include <string_view>

#include "screen_definition.h"

namespace vistra {

class ScreenSet {
 public:
  // Selects the set `setName` below the machine folder `machineFolder`
  // ("\ATM\Screen"). False when the set name is not a plain name, the path
  // is refused by the device root, or the folder does not exist; the set is
  // then unselected. Not thread-safe: the caller serialises.
  bool Select(std::wstring_view machineFolder, std::wstring_view setName);

  // Reads screen `number` of the selected set. False with a one-line reason
  // in `error` when no set is selected, the number is not a plain name, the
  // file is missing, too large or malformed. Thread-safe for concurrent loads.
  bool Load(std::wstring_view number, ScreenDefinition& out, std::string& error) const;

  const std::wstring& name() const { return name_; }

 private:
  std::filesystem::path folder_;
  std::wstring name_;
};

}  // namespace vistra
