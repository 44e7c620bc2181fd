// A thin owner of one SQLite connection and its prepared statements. Every
// failure becomes a CommandError carrying SQLite's own description, which is
// what the page shows and logs.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::host {

class Statement;

class Connection {
 public:
  // Opens (creating when missing) the file read-write with the store's
  // pragmas and schema; see openDb(). Throws CommandError.
  explicit Connection(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  // Runs one or more statements without results.
  void exec(const char* sql);
  Statement prepare(std::string_view sql);
  // The description of the connection's last error.
  std::string errorText() const;
  [[noreturn]] void fail() const;

 private:
  // Sets the write-ahead log and ensures the schema.
  void setUp();

  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Connection& conn, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept : conn_(other.conn_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, std::string_view text);
  void bindOptional(int index, const std::optional<std::string_view>& text);
  void bindNull(int index);
  // One step: true while a row is ready, false when done. Throws on error.
  bool step();
  // Runs a statement that yields no rows to completion and resets it (and
  // its bindings) for the next row.
  void run();
  void reset();

  int columnType(int i) const { return sqlite3_column_type(stmt_, i); }
  std::string_view columnText(int i) const;
  long long columnInt(int i) const { return sqlite3_column_int64(stmt_, i); }
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  Connection& conn_;
  sqlite3_stmt* stmt_ = nullptr;
};

// <data directory>/tolvar.db, the folder created when missing.
std::filesystem::path dbPath();

}  // namespace tolvar::host
