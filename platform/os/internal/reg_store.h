#pragma once
// Private to the platform layer: the registry's storage in registry.db.
//
// RegStore runs the SQL of single registry operations on a connection that
// is already inside a transaction; RunRegTransaction provides that
// connection and transaction. Key paths and value names are UTF-8; the
// lower-case forms ("lpath", "lname") are the lookup keys, so names compare
// case-insensitively while the first-written spelling is kept for display.
#include <functional>
#include <string>
#include <vector>

#include "os/registry.h"

struct sqlite3;

namespace os::reg_internal {

// A key path as written ("SOFTWARE\ATM\DEVINFO") and its lookup form.
struct KeyPath {
  RegRoot root = RegRoot::LocalMachine;
  std::string path;   // components joined by '\', no leading or trailing '\'
  std::string lpath;  // ASCII lower-case of path
};

// Builds a KeyPath: drops empty components ("\\a\\\\b\\" -> "a\\b").
KeyPath MakeKeyPath(RegRoot root, std::wstring_view path);

// ASCII lower-casing of UTF-8 text (other bytes are kept).
std::string LowerUtf8(std::string_view text);

// Every key of the store, as listed for export.
struct StoredKey {
  RegRoot root;
  std::string path;
};

class RegStore {
 public:
  explicit RegStore(sqlite3* db) : db_(db) {}

  // Each returns Ok, NotFound, WrongType (reads only) or Failed; on Failed,
  // Busy() tells whether the database was locked (the caller retries).
  RegStatus KeyExists(const KeyPath& key);
  RegStatus CreateKey(const KeyPath& key);  // with its parents
  RegStatus GetValue(const KeyPath& key, std::string_view name, RegValue& out);
  // Writes a value into an existing key. With `keepExisting`, a value that
  // already exists (any type) is left as it is.
  RegStatus PutValue(const KeyPath& key, std::string_view name, const RegValue& value, bool keepExisting = false);
  RegStatus DeleteValue(const KeyPath& key, std::string_view name);
  RegStatus ListValues(const KeyPath& key, std::vector<RegValue>& out);
  RegStatus ListSubkeys(const KeyPath& key, std::vector<std::wstring>& out);
  // `key` and every key below it, parents before children.
  RegStatus ListKeysBelow(const KeyPath& key, std::vector<StoredKey>& out);

  bool Busy() const { return busy_; }

 private:
  RegStatus Fail(int rc);
  sqlite3* db_;
  bool busy_ = false;
};

// Runs `body` inside one transaction on this process's connection to the
// current root's registry.db (opened or reopened as ATM_ROOT changes). A
// write transaction takes the write lock up front. The body is run again when
// the database was busy, until a few seconds have passed; it must therefore
// reset its outputs itself. Commits when the body returns anything but
// Failed. Serialises callers of this process; blocks while another process
// writes.
RegStatus RunRegTransaction(bool write, const std::function<RegStatus(RegStore&)>& body);

}  // namespace os::reg_internal
