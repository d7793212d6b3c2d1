// Registry keys and values on top of the registry store.
#include "os/registry.h"

#include <array>

#include "os/internal/reg_store.h"
#include "os/text.h"

namespace os {

using reg_internal::KeyPath;
using reg_internal::MakeKeyPath;
using reg_internal::RegStore;
using reg_internal::RunRegTransaction;

namespace {

constexpr bool kRead = false;
constexpr bool kWrite = true;

// On WrongType, out may already hold the value of the other type. That is why GetString and
// GetDword pass a local RegValue and hand its contents on only after Ok.
RegStatus GetTyped(const RegKey& key, std::wstring_view name, RegType type, RegValue& out) {
  const KeyPath path = MakeKeyPath(key.root(), key.path());
  const std::string utf8Name = WideToUtf8(name);
  RegStatus status = RunRegTransaction(kRead, [&](RegStore& store) { return store.GetValue(path, utf8Name, out); });
  // The type is compared only after Ok, so NotFound and Failed reach the caller unchanged instead
  // of turning into WrongType.
  if (status == RegStatus::Ok && out.type != type) return RegStatus::WrongType;
  return status;
}

// The name travels only as its own UTF-8 argument. SetString and SetDword leave value.name empty,
// so nothing here may rely on that field.
RegStatus Put(const RegKey& key, std::wstring_view name, const RegValue& value) {
  const KeyPath path = MakeKeyPath(key.root(), key.path());
  const std::string utf8Name = WideToUtf8(name);
  return RunRegTransaction(kWrite, [&](RegStore& store) { return store.PutValue(path, utf8Name, value); });
}

}  // namespace

RegStatus RegKey::Open(RegRoot root, std::wstring_view path, bool create, RegKey& out) {
  const KeyPath key = MakeKeyPath(root, path);
  // Creating a key changes the store and so runs as a write transaction; a plain existence check
  // runs as a read.
  RegStatus status = RunRegTransaction(create ? kWrite : kRead, [&](RegStore& store) {
    return create ? store.CreateKey(key) : store.KeyExists(key);
  });
  // A failed Open leaves out as it was, so a key opened earlier stays usable. On success the path
  // comes from the KeyPath that was looked up, not from the caller's text, so later calls start
  // from that form.
  if (status == RegStatus::Ok) {
    out.root_ = root;
    out.path_ = Utf8ToWide(key.path);
  }
  return status;
}

RegStatus RegKey::GetString(std::wstring_view name, std::wstring& out) const {
  RegValue value;
  RegStatus status = GetTyped(*this, name, RegType::String, value);
  if (status == RegStatus::Ok) out = std::move(value.text);
  return status;
}

RegStatus RegKey::GetDword(std::wstring_view name, DWORD& out) const {
  RegValue value;
  RegStatus status = GetTyped(*this, name, RegType::Dword, value);
  if (status == RegStatus::Ok) out = value.dword;
  return status;
}

RegStatus RegKey::SetString(std::wstring_view name, std::wstring_view value) const {
  RegValue stored;
  stored.type = RegType::String;
  stored.text = value;
  return Put(*this, name, stored);
}

RegStatus RegKey::SetDword(std::wstring_view name, DWORD value) const {
  RegValue stored;
  stored.type = RegType::Dword;
  stored.dword = value;
  return Put(*this, name, stored);
}

RegStatus RegKey::DeleteValue(std::wstring_view name) const {
  const KeyPath path = MakeKeyPath(root_, path_);
  const std::string utf8Name = WideToUtf8(name);
  return RunRegTransaction(kWrite, [&](RegStore& store) { return store.DeleteValue(path, utf8Name); });
}

// Unlike the single-value getters, this passes the caller's vector straight into the transaction,
// so its contents should be used only after Ok.
RegStatus RegKey::ListValues(std::vector<RegValue>& out) const {
  const KeyPath path = MakeKeyPath(root_, path_);
  return RunRegTransaction(kRead, [&](RegStore& store) { return store.ListValues(path, out); });
}

RegStatus RegKey::ListSubkeys(std::vector<std::wstring>& out) const {
  const KeyPath path = MakeKeyPath(root_, path_);
  return RunRegTransaction(kRead, [&](RegStore& store) { return store.ListSubkeys(path, out); });
}

// Splits at the first backslash: for "HKLM\SOFTWARE\ATM" cut is 4, the head is "HKLM" and the rest
// is "SOFTWARE\ATM". The head must match a prefix in full, so "HKLMX\A" gives false. On false,
// root and path keep their old contents.
bool ParseRegKeyName(std::wstring_view full, RegRoot& root, std::wstring& path) {
  struct Prefix {
    std::wstring_view name;
    RegRoot root;
  };
  static constexpr std::array<Prefix, 4> kPrefixes = {{
      {L"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine},
      {L"HKLM", RegRoot::LocalMachine},
      {L"HKEY_CLASSES_ROOT", RegRoot::ClassesRoot},
      {L"HKCR", RegRoot::ClassesRoot},
  }};
  const std::size_t cut = full.find(L'\\');
  const std::wstring_view head = full.substr(0, cut);
  for (const Prefix& prefix : kPrefixes) {
    if (EqualsNoCase(head, prefix.name)) {
      root = prefix.root;
      // A bare root such as "HKLM" has no backslash and gets an empty path. Without the test, npos
      // + 1 would wrap to 0 and the root name itself would become the path.
      const std::wstring_view rest = cut == std::wstring_view::npos ? std::wstring_view() : full.substr(cut + 1);
      path = Utf8ToWide(MakeKeyPath(root, rest).path);
      return true;
    }
  }
  return false;
}

// Gives the long form only, so a name parsed from "HKCR" comes back as "HKEY_CLASSES_ROOT".
std::wstring RegRootName(RegRoot root) {
  return root == RegRoot::ClassesRoot ? L"HKEY_CLASSES_ROOT" : L"HKEY_LOCAL_MACHINE";
}

}  // namespace os
