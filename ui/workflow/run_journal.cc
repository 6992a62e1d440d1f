#include "ui/workflow/run_journal.h"

#include <sqlite3.h>

#include <string_view>

#include "lookup/private_files.h"

namespace morvellin {

namespace {

// A prepared statement, finalized with its scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }
  void BindBytes(int index, std::string_view bytes) {
    sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  }
  void BindInt(int index, sqlite3_int64 value) { sqlite3_bind_int64(statement_, index, value); }
  std::string ColumnBytes(int index) const {
    const void* data = sqlite3_column_blob(statement_, index);
    const int size = sqlite3_column_bytes(statement_, index);
    return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                : std::string();
  }
  sqlite3_int64 ColumnInt(int index) const { return sqlite3_column_int64(statement_, index); }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// One run at most; its entries by position. user_version tells the layout.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS kept_run ("
    "  only INTEGER PRIMARY KEY CHECK (only = 1),"
    "  list_text BLOB NOT NULL, file_name BLOB NOT NULL,"
    "  entry_count INTEGER NOT NULL, finished INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS kept_entry ("
    "  position INTEGER PRIMARY KEY, nickname BLOB NOT NULL, status TEXT NOT NULL,"
    "  id BLOB NOT NULL, reason TEXT NOT NULL);"
    "PRAGMA user_version = 1;";

// The database holds the seller's buyer list: only its owner may read it.
// The file is made here, before SQLite opens it, because SQLite makes a new
// file with the umask's rights and gives its -wal, -shm and -journal files
// the rights of the database file. A file made wider by an older version,
// and a sidecar a crash left of it, are narrowed (by name: SQLite may hold
// locks on them). Symbolic links are refused, as SQLITE_OPEN_NOFOLLOW
// refuses them.
bool MakePrivateDatabase(const std::string& path, std::string* err) {
  if (!MakePrivateFile(path, err)) return false;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::string ignored;  // none, or one that SQLite refuses with its reason
    NarrowFileToOwner(path + suffix, &ignored);
  }
  return true;
}

}  // namespace

RunJournal::~RunJournal() { Close(); }

void RunJournal::Close() {
  sqlite3_close(db_);  // harmless on null
  db_ = nullptr;
}

bool RunJournal::Failed(const char* what, std::string* err) {
  *err = "cannot " + std::string(what) + " " + path_ + ": " +
         (db_ ? sqlite3_errmsg(db_) : "out of memory");
  return false;
}

bool RunJournal::Execute(const char* sql, std::string* err) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  return Failed("write", err);
}

bool RunJournal::Open(const std::string& path, std::string* err) {
  Close();
  path_ = path;
  if (!MakePrivateDatabase(path, err)) return false;
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    Failed("open", err);
    Close();
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  // Exclusive: the lock taken by the first write is held until Close, so a
  // second window finds the file busy at once (no busy timeout) rather than
  // mixing its run into this one. WAL with FULL: each commit is on the disk
  // when it returns, a commit costs one sync.
  bool ok = sqlite3_exec(db_,
                         "PRAGMA locking_mode = EXCLUSIVE;"
                         "PRAGMA journal_mode = WAL;"
                         "PRAGMA synchronous = FULL;"
                         "BEGIN EXCLUSIVE;",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  if (ok) {
    Statement version(db_, "PRAGMA user_version");
    ok = version.ok() && sqlite3_step(version.get()) == SQLITE_ROW;
    const sqlite3_int64 found = ok ? version.ColumnInt(0) : 0;
    if (ok && found > 1) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      *err = "cannot use " + path + ": it was written by a newer version";
      Close();
      return false;
    }
  }
  ok = ok && sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
       sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) {
    const int code = sqlite3_errcode(db_) & 0xFF;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
      *err = "cannot use " + path + ": it is in use by another window";
    } else {
      Failed("open", err);
    }
    Close();
    return false;
  }
  return true;
}

bool RunJournal::Load(KeptRun* run, std::string* err) {
  err->clear();
  if (!db_) return false;
  Statement head(db_, "SELECT list_text, file_name, entry_count, finished FROM kept_run");
  if (!head.ok()) return Failed("read", err);
  const int step = sqlite3_step(head.get());
  if (step == SQLITE_DONE) return false;
  if (step != SQLITE_ROW) return Failed("read", err);
  *run = KeptRun();
  run->list_text = head.ColumnBytes(0);
  run->file_name = head.ColumnBytes(1);
  run->entry_count = static_cast<size_t>(head.ColumnInt(2));
  run->finished = head.ColumnInt(3) != 0;

  Statement rows(db_,
                 "SELECT position, nickname, status, id, reason FROM kept_entry "
                 "ORDER BY position");
  if (!rows.ok()) return Failed("read", err);
  int result;
  while ((result = sqlite3_step(rows.get())) == SQLITE_ROW) {
    KeptEntry entry;
    const sqlite3_int64 position = rows.ColumnInt(0);
    // A row that no run of this program writes: the file was changed by
    // something else, and nothing of it is trusted.
    if (position < 0 || static_cast<size_t>(position) >= run->entry_count ||
        !StatusNamed(rows.ColumnBytes(2), &entry.status)) {
      *err = "cannot use " + path_ + ": it holds an entry that no run wrote";
      return false;
    }
    entry.position = static_cast<size_t>(position);
    entry.nickname = rows.ColumnBytes(1);
    entry.id = rows.ColumnBytes(3);
    entry.reason = rows.ColumnBytes(4);
    run->entries.push_back(std::move(entry));
  }
  if (result != SQLITE_DONE) return Failed("read", err);
  return true;
}

bool RunJournal::Start(const Text& list_text, const Text& file_name, size_t entry_count,
                       std::string* err) {
  if (!db_) return Failed("write", err);
  if (!Execute("BEGIN", err)) return false;
  Statement clear(db_, "DELETE FROM kept_entry");
  Statement head(db_, "INSERT OR REPLACE INTO kept_run VALUES (1, ?, ?, ?, 0)");
  bool ok = clear.ok() && head.ok() && sqlite3_step(clear.get()) == SQLITE_DONE;
  if (ok) {
    head.BindBytes(1, list_text);
    head.BindBytes(2, file_name);
    head.BindInt(3, static_cast<sqlite3_int64>(entry_count));
    ok = sqlite3_step(head.get()) == SQLITE_DONE;
  }
  if (!ok) {
    Failed("write", err);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return Execute("COMMIT", err);
}

bool RunJournal::Record(const KeptEntry& entry, std::string* err) {
  if (!db_) return Failed("write", err);
  Statement row(db_, "INSERT OR REPLACE INTO kept_entry VALUES (?, ?, ?, ?, ?)");
  if (!row.ok()) return Failed("write", err);
  row.BindInt(1, static_cast<sqlite3_int64>(entry.position));
  row.BindBytes(2, entry.nickname);
  const std::string_view status = StatusName(entry.status);
  sqlite3_bind_text(row.get(), 3, status.data(), static_cast<int>(status.size()), SQLITE_STATIC);
  row.BindBytes(4, entry.id);
  sqlite3_bind_text(row.get(), 5, entry.reason.data(), static_cast<int>(entry.reason.size()),
                    SQLITE_TRANSIENT);
  if (sqlite3_step(row.get()) != SQLITE_DONE) return Failed("write", err);
  return true;
}

bool RunJournal::Finish(std::string* err) {
  if (!db_) return Failed("write", err);
  return Execute("UPDATE kept_run SET finished = 1", err);
}

}  // namespace morvellin
