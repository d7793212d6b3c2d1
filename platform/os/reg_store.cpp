// The SQL of single registry operations.
#include <sqlite3.h>

#include "os/internal/reg_store.h"
#include "os/text.h"

namespace os::reg_internal {
namespace {

// One prepared statement, finalised when it goes out of scope.
class Statement {
 public:
  // rc_ holds the latest result code and starts with that of the prepare. After an error, Bind and
  // Row do nothing, so callers can chain them and check once at the end.
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // A row and the end of the rows both count as success. That lets callers tell "nothing found"
  // (Row() false, Ok() true) from a failure.
  bool Ok() const { return rc_ == SQLITE_OK || rc_ == SQLITE_ROW || rc_ == SQLITE_DONE; }
  int Code() const { return rc_; }

  Statement& Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers bind temporaries such as
    // LowerUtf8(name), which are gone before a later Row() steps the statement.
    if (Ok()) rc_ = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int index, sqlite3_int64 number) {
    if (Ok()) rc_ = sqlite3_bind_int64(stmt_, index, number);
    return *this;
  }
  // Steps once: true when a row is ready; false at the end or on an error.
  bool Row() {
    if (!Ok()) return false;
    rc_ = sqlite3_step(stmt_);
    return rc_ == SQLITE_ROW;
  }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The length comes from SQLite, so text with embedded zero bytes is kept whole. A NULL column
    // reads as empty.
    return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  sqlite3_int64 Int(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

// These numbers are stored in the root column of both tables; changing them would cut existing
// databases off from their rows.
sqlite3_int64 RootId(RegRoot root) { return root == RegRoot::ClassesRoot ? 1 : 0; }

// "A\B\C" gives "A\B"; a top-level key such as "A" gives the empty path, which stands for the
// root.
std::string ParentOf(const std::string& path) {
  std::size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string LastComponent(const std::string& path) {
  std::size_t cut = path.rfind('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void ReadValue(const Statement& row, int firstColumn, RegValue& out) {
  out.name = Utf8ToWide(row.Text(firstColumn));
  out.type = row.Int(firstColumn + 1) == 1 ? RegType::Dword : RegType::String;
  out.text = out.type == RegType::String ? Utf8ToWide(row.Text(firstColumn + 2)) : std::wstring();
  out.dword = out.type == RegType::Dword ? static_cast<DWORD>(row.Int(firstColumn + 3)) : 0;
}

}  // namespace

// Folds ASCII letters only and leaves the bytes of other characters alone, so names that differ in
// the case of an accented letter stay distinct. Stored lookup columns hold this form, so queries
// must bind names folded the same way.
std::string LowerUtf8(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Splits at backslashes and drops empty components, so "\A\\B\" becomes "A\B" and equal keys get
// equal paths. `path` keeps the given spelling for display, `lpath` is the folded form for
// lookups.
KeyPath MakeKeyPath(RegRoot root, std::wstring_view path) {
  KeyPath key;
  key.root = root;
  const std::string utf8 = WideToUtf8(path);
  std::size_t start = 0;
  while (start <= utf8.size()) {
    std::size_t end = utf8.find('\\', start);
    if (end == std::string::npos) end = utf8.size();
    if (end > start) {
      if (!key.path.empty()) key.path += '\\';
      key.path.append(utf8, start, end - start);
    }
    start = end + 1;
  }
  key.lpath = LowerUtf8(key.path);
  return key;
}

RegStatus RegStore::Fail(int rc) {
  // Notes whether a lock caused the failure; RunRegTransaction tries a failed body again only when
  // the store reports busy.
  busy_ = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
  return RegStatus::Failed;
}

RegStatus RegStore::KeyExists(const KeyPath& key) {
  if (key.lpath.empty()) return RegStatus::Ok;  // the roots always exist
  Statement q(db_, "SELECT 1 FROM reg_keys WHERE root=?1 AND lpath=?2");
  q.Bind(1, RootId(key.root)).Bind(2, key.lpath);
  if (q.Row()) return RegStatus::Ok;
  return q.Ok() ? RegStatus::NotFound : Fail(q.Code());
}

RegStatus RegStore::CreateKey(const KeyPath& key) {
  // Walks from the key up to its top-level parent: "A\B\C" inserts "A\B\C", "A\B" and "A".
  // Existing rows are ignored and keep their first spelling. For a root the loop does not run,
  // since roots have no row.
  for (std::string path = key.path; !path.empty(); path = ParentOf(path)) {
    const std::string lpath = LowerUtf8(path);
    Statement insert(db_, "INSERT OR IGNORE INTO reg_keys(root, lpath, lparent, path) VALUES(?1, ?2, ?3, ?4)");
    insert.Bind(1, RootId(key.root)).Bind(2, lpath).Bind(3, LowerUtf8(ParentOf(path))).Bind(4, path).Row();
    if (!insert.Ok()) return Fail(insert.Code());
  }
  return RegStatus::Ok;
}

// Does not check the key itself: a missing key and a missing value both give NotFound, and `out`
// is then unchanged.
RegStatus RegStore::GetValue(const KeyPath& key, std::string_view name, RegValue& out) {
  Statement q(db_, "SELECT name, type, text, dword FROM reg_values WHERE root=?1 AND lkey=?2 AND lname=?3");
  q.Bind(1, RootId(key.root)).Bind(2, key.lpath).Bind(3, LowerUtf8(name));
  if (q.Row()) {
    ReadValue(q, 0, out);
    return RegStatus::Ok;
  }
  return q.Ok() ? RegStatus::NotFound : Fail(q.Code());
}

RegStatus RegStore::PutValue(const KeyPath& key, std::string_view name, const RegValue& value, bool keepExisting) {
  // The values table has no foreign key, so this check is what keeps values from being stored
  // under a key that does not exist.
  RegStatus exists = KeyExists(key);
  if (exists != RegStatus::Ok) return exists;
  // Both forms rely on the unique (root, lkey, lname). Keeping leaves an existing row alone and
  // still returns Ok. Overwriting changes type and data in place, so the value keeps its first
  // spelling and its id, and with it its place in ListValues.
  const char* sql = keepExisting
                        ? "INSERT OR IGNORE INTO reg_values(root, lkey, lname, name, type, text, dword) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                        : "INSERT INTO reg_values(root, lkey, lname, name, type, text, dword) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(root, lkey, lname) DO UPDATE SET "
                          "type=excluded.type, text=excluded.text, dword=excluded.dword";
  Statement put(db_, sql);
  const bool isDword = value.type == RegType::Dword;
  put.Bind(1, RootId(key.root)).Bind(2, key.lpath).Bind(3, LowerUtf8(name)).Bind(4, name);
  // The column the type does not use gets an empty text or 0, so overwriting a string with a dword
  // leaves no old data behind.
  put.Bind(5, sqlite3_int64{isDword ? 1 : 0}).Bind(6, isDword ? std::string() : WideToUtf8(value.text));
  put.Bind(7, static_cast<sqlite3_int64>(isDword ? value.dword : 0)).Row();
  return put.Ok() ? RegStatus::Ok : Fail(put.Code());
}

RegStatus RegStore::DeleteValue(const KeyPath& key, std::string_view name) {
  Statement del(db_, "DELETE FROM reg_values WHERE root=?1 AND lkey=?2 AND lname=?3");
  del.Bind(1, RootId(key.root)).Bind(2, key.lpath).Bind(3, LowerUtf8(name)).Row();
  if (!del.Ok()) return Fail(del.Code());
  // A DELETE that matches nothing is no error for SQLite, so the row count decides between Ok and
  // NotFound.
  return sqlite3_changes(db_) > 0 ? RegStatus::Ok : RegStatus::NotFound;
}

RegStatus RegStore::ListValues(const KeyPath& key, std::vector<RegValue>& out) {
  out.clear();
  RegStatus exists = KeyExists(key);
  if (exists != RegStatus::Ok) return exists;
  // Ordering by id lists values as they were first added, so an export follows that order.
  Statement q(db_, "SELECT name, type, text, dword FROM reg_values WHERE root=?1 AND lkey=?2 ORDER BY id");
  q.Bind(1, RootId(key.root)).Bind(2, key.lpath);
  while (q.Row()) ReadValue(q, 0, out.emplace_back());
  return q.Ok() ? RegStatus::Ok : Fail(q.Code());
}

RegStatus RegStore::ListSubkeys(const KeyPath& key, std::vector<std::wstring>& out) {
  out.clear();
  RegStatus exists = KeyExists(key);
  if (exists != RegStatus::Ok) return exists;
  // lparent matches direct children only; deeper keys have a longer parent path.
  Statement q(db_, "SELECT path FROM reg_keys WHERE root=?1 AND lparent=?2 ORDER BY lpath");
  q.Bind(1, RootId(key.root)).Bind(2, key.lpath);
  while (q.Row()) out.push_back(Utf8ToWide(LastComponent(q.Text(0))));
  return q.Ok() ? RegStatus::Ok : Fail(q.Code());
}

RegStatus RegStore::ListKeysBelow(const KeyPath& key, std::vector<StoredKey>& out) {
  out.clear();
  RegStatus exists = KeyExists(key);
  if (exists != RegStatus::Ok) return exists;
  // A root has no row in reg_keys, so it is added by hand with an empty path; otherwise its own
  // values would be missing from an export.
  if (key.lpath.empty()) out.push_back({key.root, std::string()});
  // Plain text order puts every parent before its children.
  Statement q(db_,
              "SELECT path FROM reg_keys WHERE root=?1 AND "
              "(?2 = '' OR lpath = ?2 OR substr(lpath, 1, length(?3)) = ?3) ORDER BY lpath");
  // The added backslash limits the prefix to whole components: below "a\b" the key "a\b\c" matches
  // and "a\bc" does not. For a root ?2 is empty and every key of that root matches.
  q.Bind(1, RootId(key.root)).Bind(2, key.lpath).Bind(3, key.lpath + "\\");
  while (q.Row()) out.push_back({key.root, q.Text(0)});
  return q.Ok() ? RegStatus::Ok : Fail(q.Code());
}

}  // namespace os::reg_internal
