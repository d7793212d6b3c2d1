// Registry utilities of the trace object: each operation makes up to three
// attempts to open the key and then up to three attempts of the value
// operation, as the machine's registry may be busy for a moment.
#include "CTool.h"
#include "os/registry.h"

namespace {

constexpr int kAttempts = 3;

os::RegRoot RootFor(int root) { return root == 1 ? os::RegRoot::ClassesRoot : os::RegRoot::LocalMachine; }

bool OpenKey(int root, const wchar_t* keyPath, BOOL create, os::RegKey& key) {
  if (keyPath == nullptr) return false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (os::RegKey::Open(RootFor(root), keyPath, create != 0, key) == os::RegStatus::Ok) return true;
  }
  return false;
}

// Runs `operation` on the opened key up to three times; 1 on the first
// success.
template <typename Operation>
BOOL WithKey(int root, const wchar_t* valueName, const wchar_t* keyPath, BOOL create, Operation operation) {
  if (valueName == nullptr) return 0;
  os::RegKey key;
  if (!OpenKey(root, keyPath, create, key)) return 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (operation(key)) return 1;
  }
  return 0;
}

}  // namespace

BOOL CTool::SetRegString(int root, const wchar_t* valueName, const wchar_t* keyPath, const wchar_t* text,
                         BOOL create) {
  if (text == nullptr) return 0;
  return WithKey(root, valueName, keyPath, create, [&](const os::RegKey& key) {
    return key.SetString(valueName, text) == os::RegStatus::Ok;
  });
}

BOOL CTool::GetRegString(int root, const wchar_t* valueName, const wchar_t* keyPath, wchar_t* buffer,
                         DWORD bufferBytes, BOOL create) {
  if (buffer == nullptr) return 0;
  const std::size_t slots = bufferBytes / 2;
  return WithKey(root, valueName, keyPath, create, [&](const os::RegKey& key) {
    std::wstring text;
    if (key.GetString(valueName, text) != os::RegStatus::Ok) return false;
    // The stored text includes its terminator; like the machine's registry,
    // a value that does not fit the offered buffer is not read at all.
    if (text.size() + 1 > slots) return false;
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return true;
  });
}

BOOL CTool::GetRegDword(int root, const wchar_t* valueName, const wchar_t* keyPath, DWORD* value,
                        BOOL create) {
  if (value == nullptr) return 0;
  return WithKey(root, valueName, keyPath, create, [&](const os::RegKey& key) {
    DWORD read = 0;
    if (key.GetDword(valueName, read) != os::RegStatus::Ok) return false;
    *value = read;
    return true;
  });
}
