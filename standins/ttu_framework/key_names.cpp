/*
 * Translates keys to message names and back. Each direction uses the same tables, so a printable
 * key's name from a key event can be sent back in a read request.
 */
#include "key_names.h"

#include "value_names.h"
#include "xfs/xfs_ttu.h"

namespace ttu_framework {
namespace {

// The index is the digit's value, so the order of the names matters.
constexpr const char* kDigitNames[] = {"zero", "one", "two", "three", "four",
                                       "five", "six", "seven", "eight", "nine"};

constexpr xfs_host::NamedValue kCommandKeys[] = {
    {WFS_TTU_CK_ENTER, "enter"},   {WFS_TTU_CK_CANCEL, "cancel"}, {WFS_TTU_CK_CLEAR, "clear"},
    {WFS_TTU_CK_BACKSPACE, "backspace"}, {WFS_TTU_CK_FDK01, "fdk01"}, {WFS_TTU_CK_FDK02, "fdk02"},
    {WFS_TTU_CK_FDK03, "fdk03"},   {WFS_TTU_CK_FDK04, "fdk04"},   {WFS_TTU_CK_FDK05, "fdk05"},
    {WFS_TTU_CK_FDK06, "fdk06"},   {WFS_TTU_CK_FDK07, "fdk07"},   {WFS_TTU_CK_FDK08, "fdk08"},
};

}  // namespace

std::string KeyName(char key) {
  if (key >= '0' && key <= '9') return kDigitNames[key - '0'];
  return std::string(1, key);
}

std::optional<char> KeyFromName(const std::string& name) {
  for (int digit = 0; digit < 10; ++digit) {
    if (name == kDigitNames[digit]) return static_cast<char>('0' + digit);
  }
  // Digits are also accepted as themselves: "5" and "five" both give '5'. Blanks, control
  // characters and bytes from 0x7F up are refused, whether char is signed or not.
  if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F) return name[0];
  return std::nullopt;
}

std::optional<std::string> CommandKeyName(WORD commandKey) { return xfs_host::NameOf(kCommandKeys, commandKey); }

std::optional<WORD> CommandKeyFromName(const std::string& name) { return xfs_host::ValueOf(kCommandKeys, name); }

}  // namespace ttu_framework
