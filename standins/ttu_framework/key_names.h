#pragma once
// Names of the terminal's keys in messages: digits are "zero".."nine", other
// character keys their own character; command keys "enter", "cancel",
// "clear", "backspace", "fdk01".."fdk08". Pure and thread-safe.
#include <optional>
#include <string>

#include "os/types.h"

namespace ttu_framework {

std::string KeyName(char key);
// The character of a key name; nothing for a name that is no single key.
std::optional<char> KeyFromName(const std::string& name);

// A command key's name; nothing for a number without one.
std::optional<std::string> CommandKeyName(WORD commandKey);
std::optional<WORD> CommandKeyFromName(const std::string& name);

}  // namespace ttu_framework
