/*
 * Opens a database read-only and returns the first row of SQLite's integrity check as text.
 */
#include "database_check.h"

#include <sqlite3.h>

namespace testing_support {

std::string DatabaseIntegrity(const std::filesystem::path& database) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      // The text belongs to the statement, so it is copied before the finalize below.
      result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  // Also needed after a failed open, which can still leave a handle; closing a null one does
  // nothing.
  sqlite3_close(db);
  return result;
}

}  // namespace testing_support
