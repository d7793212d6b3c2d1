// The process's connection to registry.db and the transactions around every
// registry operation.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "os/device_root.h"
#include "os/internal/reg_store.h"

namespace os::reg_internal {
namespace {

// How long one attempt waits for another writer, and how long all attempts
// of one operation may take together.
constexpr int kBusyTimeoutMs = 2500;
constexpr auto kRetryBudget = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(20);

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys("
    "  root INTEGER NOT NULL, lpath TEXT NOT NULL, lparent TEXT NOT NULL, path TEXT NOT NULL,"
    "  PRIMARY KEY(root, lpath)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS reg_keys_by_parent ON reg_keys(root, lparent);"
    "CREATE TABLE IF NOT EXISTS reg_values("
    "  id INTEGER PRIMARY KEY, root INTEGER NOT NULL, lkey TEXT NOT NULL, lname TEXT NOT NULL,"
    "  name TEXT NOT NULL, type INTEGER NOT NULL, text TEXT, dword INTEGER,"
    "  UNIQUE(root, lkey, lname));";

bool IsBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// The one connection of this process, for the root it was opened in.
class Connection {
 public:
  // The open connection for the current root, reopened when ATM_ROOT now
  // names another root or registry.db was replaced. Null on failure; `rc`
  // then tells whether the database was busy.
  sqlite3* Get(int& rc) {
    rc = SQLITE_OK;
    const std::filesystem::path file = RootPath("registry.db");
    struct stat info {};
    const bool exists = stat(file.c_str(), &info) == 0;
    if (db_ != nullptr) {
      if (owner_ != getpid()) {
        // A connection must not be used across fork(): leave the parent's
        // handle alone and open our own.
        db_ = nullptr;
      } else if (file == file_ && exists && info.st_ino == inode_ && info.st_dev == device_) {
        return db_;
      } else {
        Close();
      }
    }
    rc = Open(file);
    return db_;
  }

  ~Connection() { Close(); }

 private:
  int Open(const std::filesystem::path& file) {
    if (!EnsureParentFolders(file)) return SQLITE_CANTOPEN;
    // Create the file with owner-only rights; SQLite gives its -wal and -shm
    // files the same rights as the database.
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return SQLITE_CANTOPEN;
    struct stat info {};
    fstat(fd, &info);
    close(fd);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(db, kBusyTimeoutMs);
      // WAL lets readers go on while one process writes; NORMAL sync keeps
      // every committed transaction when a process dies.
      rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close_v2(db);
      return rc;
    }
    db_ = db;
    file_ = file;
    inode_ = info.st_ino;
    device_ = info.st_dev;
    owner_ = getpid();
    return SQLITE_OK;
  }

  void Close() {
    // A child of fork() never closes its parent's handle: closing may
    // checkpoint or remove the parent's journal.
    if (db_ != nullptr && owner_ == getpid()) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  sqlite3* db_ = nullptr;
  std::filesystem::path file_;
  ino_t inode_ = 0;
  dev_t device_ = 0;
  pid_t owner_ = 0;
};

std::mutex g_mutex;
Connection g_connection;

}  // namespace

RegStatus RunRegTransaction(bool write, const std::function<RegStatus(RegStore&)>& body) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto deadline = std::chrono::steady_clock::now() + kRetryBudget;
  for (;;) {
    int rc = SQLITE_OK;
    RegStatus status = RegStatus::Failed;
    bool busy = false;
    if (sqlite3* db = g_connection.Get(rc); db != nullptr) {
      rc = sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) {
        RegStore store(db);
        status = body(store);
        busy = store.Busy();
        if (status != RegStatus::Failed) {
          rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
          busy = IsBusy(rc);
          if (rc != SQLITE_OK) status = RegStatus::Failed;
        }
        if (status == RegStatus::Failed) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      } else {
        busy = IsBusy(rc);
      }
    } else {
      busy = IsBusy(rc);
    }
    if (status != RegStatus::Failed || !busy || std::chrono::steady_clock::now() >= deadline) return status;
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace os::reg_internal
