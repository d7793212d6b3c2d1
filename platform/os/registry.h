#pragma once
// The machine registry, stored in the device root's registry.db (SQLite, WAL
// mode), so several processes can read and write at once and a process that
// dies mid-write loses nothing already committed.
//
// Keys are backslash paths below one of two roots. Key and value names compare
// case-insensitively (ASCII), as on the original platform; value contents are
// exact. Value types: string and DWORD.
//
// Threading: every function may be called from any thread and process at the
// same time; each call is one transaction. Calls block while another writer
// holds the database (up to a few seconds) and then fail with Failed.
#include <string>
#include <string_view>
#include <vector>

#include "os/types.h"

namespace os {

enum class RegRoot { LocalMachine, ClassesRoot };

enum class RegStatus {
  Ok,
  NotFound,   // key or value missing
  WrongType,  // value exists with the other type
  Failed,     // storage error
};

enum class RegType { String, Dword };

struct RegValue {
  std::wstring name;  // as first written
  RegType type = RegType::String;
  std::wstring text;  // String
  DWORD dword = 0;    // Dword
};

// An open key. Cheap to copy; holds no database resources.
class RegKey {
 public:
  // Opens an existing key, or creates it (and its parents) when `create`.
  static RegStatus Open(RegRoot root, std::wstring_view path, bool create, RegKey& out);

  RegStatus GetString(std::wstring_view name, std::wstring& out) const;
  RegStatus GetDword(std::wstring_view name, DWORD& out) const;
  RegStatus SetString(std::wstring_view name, std::wstring_view value) const;
  RegStatus SetDword(std::wstring_view name, DWORD value) const;
  RegStatus DeleteValue(std::wstring_view name) const;
  RegStatus ListValues(std::vector<RegValue>& out) const;
  RegStatus ListSubkeys(std::vector<std::wstring>& out) const;

  RegRoot root() const { return root_; }
  const std::wstring& path() const { return path_; }

 private:
  RegRoot root_ = RegRoot::LocalMachine;
  std::wstring path_;
};

// Parses "HKLM\...", "HKEY_LOCAL_MACHINE\...", "HKCR\...",
// "HKEY_CLASSES_ROOT\..." into root and path. False on another prefix.
bool ParseRegKeyName(std::wstring_view full, RegRoot& root, std::wstring& path);
std::wstring RegRootName(RegRoot root);  // "HKEY_LOCAL_MACHINE" / "HKEY_CLASSES_ROOT"

// Imports a text registry file ("Windows Registry Editor Version 5.00" or
// "REGEDIT4" header; [KEY] sections; "Name"="text", "Name"=dword:0000000a,
// "Name"=-, @ for the default value; ';' comments). The whole file is checked
// first: on a malformed line nothing is imported and `error` names the line
// ("line 7: ..."). UTF-8 and UTF-16LE (with BOM) files are accepted.
RegStatus ImportRegFile(const std::string& filePath, std::string& error);
RegStatus ImportRegText(std::string_view text, std::string& error);

// How an import treats what is already stored. Overwrite (the default above)
// writes every value of the file. KeepExisting adds only the keys and values
// that are missing: stored values keep their contents and "Name"=- lines are
// skipped, so an operator's settings survive a re-import of defaults.
enum class RegImportMode { Overwrite, KeepExisting };
RegStatus ImportRegFile(const std::string& filePath, RegImportMode mode, std::string& error);
RegStatus ImportRegText(std::string_view text, RegImportMode mode, std::string& error);

// Exports `keyPrefix` (a full name like "HKLM\SOFTWARE\ATM", or empty for
// everything) and all keys below it in the text format above, with the
// "Windows Registry Editor Version 5.00" header. NotFound when the key does
// not exist (or names no root); Failed on a storage error or when a name or
// string holds a line break, which the text format cannot carry.
RegStatus ExportRegText(std::wstring_view keyPrefix, std::string& out);

}  // namespace os
