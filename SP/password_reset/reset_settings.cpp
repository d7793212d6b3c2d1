#include "reset_settings.h"

#include "os/registry.h"

namespace {

constexpr std::wstring_view kSettingsKey = L"SOFTWARE\\ATM\\PasswordReset";

bool ReadSetting(const os::RegKey& key, std::wstring_view name, std::wstring& out) {
  return key.GetString(name, out) == os::RegStatus::Ok && !out.empty();
}

}  // namespace

bool ReadResetDefaults(ResetDefaults& out) {
  os::RegKey key;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, kSettingsKey, false, key) != os::RegStatus::Ok) return false;
  return ReadSetting(key, L"DefaultMasterPassword", out.masterPassword) &&
         ReadSetting(key, L"DefaultKeySequence", out.keySequence);
}
