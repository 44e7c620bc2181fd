#include "host/sqlite_db.hpp"

#include <chrono>
#include <thread>

#include "host/adoption.hpp"
#include "host/commands.hpp"
#include "host/file_io.hpp"
#include "host/paths.hpp"

namespace tolvar::host {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

constexpr const char* SCHEMA =
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS records ("
    " collection TEXT NOT NULL,"
    " id TEXT NOT NULL,"
    " data TEXT NOT NULL,"
    " updated_at TEXT,"
    " deleted_at TEXT,"
    " PRIMARY KEY (collection, id));"
    "CREATE INDEX IF NOT EXISTS records_collection ON records (collection);"
    "CREATE TABLE IF NOT EXISTS settings ("
    " key TEXT PRIMARY KEY,"
    " value TEXT NOT NULL);";

}  // namespace

std::filesystem::path dbPath() {
  const std::filesystem::path path = dataDir() / "tolvar.db";
  // Opening would create the file, the sign that adoption is done; while the
  // earlier installation's data waits to be adopted, the store stays closed.
  if (std::string why = adoptionBlocker(); !why.empty() && !entryExists(path)) throw CommandError(why);
  return path;
}

Connection::Connection(const std::filesystem::path& file) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string text = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw CommandError(text);
  }
  try {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    // Two connections setting up a brand-new file at once (switching it to
    // the write-ahead log, creating the tables) can each hold a lock the
    // other needs; SQLite then answers busy at once instead of waiting, as
    // waiting could never end. The set-up is idempotent, so it is retried
    // for as long as the busy timeout would have waited.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    for (;;) {
      try {
        setUp();
        break;
      } catch (const CommandError&) {
        if ((sqlite3_errcode(db_) & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

void Connection::setUp() {
  // The journal mode answers one row (the mode now in force); the mode
  // itself persists in the file.
  {
    Statement wal(*this, "PRAGMA journal_mode=WAL");
    while (wal.step()) {
    }
  }
  exec(SCHEMA);
}

Connection::~Connection() {
  // Every statement is finalised by its owner first, so this cannot be busy.
  if (db_) sqlite3_close(db_);
}

std::string Connection::errorText() const { return sqlite3_errmsg(db_); }

void Connection::fail() const { throw CommandError(errorText()); }

void Connection::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = err ? err : errorText();
    sqlite3_free(err);
    throw CommandError(text);
  }
}

Statement Connection::prepare(std::string_view sql) { return Statement(*this, sql); }

Statement::Statement(Connection& conn, std::string_view sql) : conn_(conn) {
  if (sqlite3_prepare_v2(conn.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
    conn.fail();
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

void Statement::bind(int index, std::string_view text) {
  // SQLITE_STATIC: every bound text outlives the statement's next step.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
    conn_.fail();
}

void Statement::bindOptional(int index, const std::optional<std::string_view>& text) {
  if (text) {
    bind(index, *text);
  } else {
    bindNull(index);
  }
}

void Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) conn_.fail();
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  conn_.fail();
}

void Statement::run() {
  const int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::string text = conn_.errorText();
    sqlite3_reset(stmt_);
    throw CommandError(text);
  }
  reset();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string_view Statement::columnText(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  const int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

}  // namespace tolvar::host
