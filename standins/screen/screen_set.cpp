/*
 * Finds the screen files of a chosen folder and parses them on demand. Select resolves the folder
 * and remembers it; Load reads the file anew at each call, so an edited file takes effect at the
 * next load. An empty folder_ means that no set is selected.
 */
#include "screen_set.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "os/device_root.h"
#include "os/text.h"

namespace vistra {
namespace {

// Screen files are a few lines; anything larger is not a screen file.
constexpr std::uintmax_t kMaxScreenFileBytes = 64 * 1024;

}  // namespace

bool ScreenSet::Select(std::wstring_view machineFolder, std::wstring_view setName) {
  // Clearing first makes every failing return below leave the set unselected instead of on the
  // previous one.
  folder_.clear();
  name_.clear();
  if (!IsPlainName(setName)) return false;
  std::wstring machinePath(machineFolder);
  machinePath += L'\\';
  machinePath += setName;
  std::filesystem::path folder;
  if (!os::MapPath(std::wstring_view(machinePath), folder)) return false;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  folder_ = folder;
  name_ = setName;
  return true;
}

bool ScreenSet::Load(std::wstring_view number, ScreenDefinition& out, std::string& error) const {
  if (folder_.empty()) {
    error = "no screen set selected";
    return false;
  }
  if (!IsPlainName(number)) {
    error = "screen number '" + os::WideToAnsi(number) + "' is not a plain name";
    return false;
  }
  std::filesystem::path file = folder_ / (os::WideToAnsi(number) + ".txt");
  std::error_code ec;
  // With ec passed in, a missing file shows up as an error value here and not as an exception.
  std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) {
    error = "screen file " + file.filename().string() + " not found";
    return false;
  }
  if (size > kMaxScreenFileBytes) {
    error = "screen file " + file.filename().string() + " is too large";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets the stream's fail state, which is neither good() nor eof(), so it ends up
  // here too.
  if (!in.good() && !in.eof()) {
    error = "cannot read screen file " + file.filename().string();
    return false;
  }
  // ParseScreen appends to lines and buttons, so old content has to go first. The number is not
  // part of the file's text and is set from the request.
  out = ScreenDefinition{};
  out.number = number;
  if (!ParseScreen(text, out, error)) {
    error = file.filename().string() + " " + error;
    return false;
  }
  return true;
}

}  // namespace vistra
