// Export of registry keys as a text registry file.
#include <cstdio>

#include "os/internal/reg_store.h"
#include "os/registry.h"
#include "os/text.h"

namespace os {

using reg_internal::KeyPath;
using reg_internal::MakeKeyPath;
using reg_internal::RegStore;
using reg_internal::StoredKey;

namespace {

// One key with its values, copied out of the store so that the text can be built after the
// transaction has ended.
struct ExportedKey {
  StoredKey key;
  std::vector<RegValue> values;
};

// A value takes one line of the export and Quoted has no escape for line breaks, so callers give
// up on such text.
bool HasLineBreak(std::wstring_view text) { return text.find_first_of(L"\r\n") != std::wstring_view::npos; }

// Quotes a name or string as the import reads it back.
std::string Quoted(std::wstring_view text) {
  std::string out = "\"";
  for (char c : WideToUtf8(text)) {
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so none is mistaken for a
    // backslash or quote. The name a\b is written as "a\\b".
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool AppendValue(const RegValue& value, std::string& out) {
  // Checked before anything is appended, so a refused value leaves `out` unchanged.
  if (HasLineBreak(value.name) || (value.type == RegType::String && HasLineBreak(value.text))) return false;
  out += value.name.empty() ? std::string("@") : Quoted(value.name);
  out += '=';
  if (value.type == RegType::Dword) {
    char digits[16];
    // Padded to eight digits: 255 becomes dword:000000ff, 14 characters that fit the buffer with
    // the terminator.
    std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(value.dword));
    out += digits;
  } else {
    out += Quoted(value.text);
  }
  out += '\n';
  return true;
}

RegStatus Collect(RegStore& store, const std::vector<KeyPath>& tops, std::vector<ExportedKey>& out) {
  // RunRegTransaction may run this body again after a busy database; results of the earlier
  // attempt must not stay in the list.
  out.clear();
  for (const KeyPath& top : tops) {
    std::vector<StoredKey> keys;
    if (RegStatus status = store.ListKeysBelow(top, keys); status != RegStatus::Ok) return status;
    for (StoredKey& key : keys) {
      ExportedKey& entry = out.emplace_back();
      entry.key = std::move(key);
      RegStatus status = store.ListValues(MakeKeyPath(entry.key.root, Utf8ToWide(entry.key.path)), entry.values);
      if (status != RegStatus::Ok) return status;
    }
  }
  return RegStatus::Ok;
}

}  // namespace

RegStatus ExportRegText(std::wstring_view keyPrefix, std::string& out) {
  out.clear();
  std::vector<KeyPath> tops;
  if (keyPrefix.empty()) {
    tops = {MakeKeyPath(RegRoot::LocalMachine, L""), MakeKeyPath(RegRoot::ClassesRoot, L"")};
  } else {
    RegRoot root;
    std::wstring path;
    if (!ParseRegKeyName(keyPrefix, root, path)) return RegStatus::NotFound;
    tops = {MakeKeyPath(root, path)};
  }
  std::vector<ExportedKey> keys;
  // Keys and values are read in one transaction, so a write by another process cannot fall between
  // them.
  RegStatus status = reg_internal::RunRegTransaction(false, [&](RegStore& store) { return Collect(store, tops, keys); });
  if (status != RegStatus::Ok) return status;

  std::string text = "Windows Registry Editor Version 5.00\n";
  for (const ExportedKey& entry : keys) {
    // A root appears only when it holds values of its own.
    if (entry.key.path.empty() && entry.values.empty()) continue;
    if (HasLineBreak(Utf8ToWide(entry.key.path))) return RegStatus::Failed;
    text += "\n[" + WideToUtf8(RegRootName(entry.key.root));
    if (!entry.key.path.empty()) text += "\\" + entry.key.path;
    text += "]\n";
    for (const RegValue& value : entry.values) {
      if (!AppendValue(value, text)) return RegStatus::Failed;
    }
  }
  // Filled only on success; on every failure the caller's `out` stays empty.
  out = std::move(text);
  return RegStatus::Ok;
}

}  // namespace os
