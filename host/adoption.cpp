#include "host/adoption.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include "host/commands.hpp"
#include "host/paths.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

std::error_code plainRename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

// True when the file starts with an SQLite header that says write-ahead-log
// mode. Only such a database is checkpointed: SQLite discards the log and
// shared-memory files of a file it does not recognise, and those may be all
// that is left of the user's last changes.
bool isWalDatabase(const fs::path& db) {
  unsigned char header[100] = {};
  FILE* f = std::fopen(db.c_str(), "rb");
  if (!f) return false;
  const size_t n = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  return n == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 2 && header[19] == 2;
}

// Folds the copied write-ahead log into the copied database file, as the
// record store's first open would, so that the main file alone holds every
// committed transaction; SQLite removes the log and the shared-memory file
// when the connection closes. A database that cannot be checkpointed is left
// as copied: its files then travel together below.
void checkpoint(const fs::path& db) {
  if (!isWalDatabase(db)) return;
  sqlite3* conn = nullptr;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(conn, 5000);
    sqlite3_exec(conn, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  }
  sqlite3_close(conn);
}

}  // namespace

std::string copyDirAll(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return ec.message();
  fs::directory_iterator it(from, ec), end;
  if (ec) return ec.message();
  for (; it != end; it.increment(ec)) {
    if (ec) return ec.message();
    const fs::path target = to / it->path().filename();
    const bool isDir = it->is_directory(ec);
    if (ec) return ec.message();
    if (isDir) {
      if (std::string err = copyDirAll(it->path(), target); !err.empty()) return err;
    } else {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
      if (ec) return ec.message();
    }
  }
  if (ec) return ec.message();
  return "";
}

AdoptResult adoptLegacyDataDir(const RenameFn& renameStep) {
  const RenameFn& rename = renameStep ? renameStep : RenameFn(plainRename);
  fs::path data;
  try {
    data = dataDir();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  std::error_code ec;
  // The new database is the only marker that adoption has happened.
  if (fs::exists(data / "tolvar.db", ec)) return false;
  if (ec) return ec.message();
  const fs::path parent = data.parent_path();
  if (parent.empty() || parent == data) return false;
  const fs::path legacy = parent / LEGACY_APP_ID;
  if (!fs::exists(legacy / "ferrow.db", ec)) return false;

  if (std::string err = copyDirAll(legacy, data); !err.empty()) return err;

  checkpoint(data / "ferrow.db");
  // Files of an earlier attempt that stopped before its commit point belong
  // to no database now; left in place they would be read as this one's log.
  for (const char* suffix : {"-wal", "-shm"}) {
    const fs::path stale = data / (std::string("tolvar.db") + suffix);
    fs::remove(stale, ec);
    if (ec) return ec.message();
  }
  // The log and shared-memory files move first and the main file last:
  // `tolvar.db` appearing is the commit point, so a failure before it leaves
  // no half-adopted database and the next start tries again.
  for (const char* suffix : {"-wal", "-shm", ""}) {
    const fs::path from = data / (std::string("ferrow.db") + suffix);
    if (!fs::exists(from, ec)) continue;
    if (std::error_code err = rename(from, data / (std::string("tolvar.db") + suffix))) return err.message();
  }
  return true;
}

void adoptAndReport() {
  const AdoptResult result = adoptLegacyDataDir();
  if (const std::string* err = std::get_if<std::string>(&result)) {
    std::fprintf(stderr, "tolvar: could not adopt %s: %s\n", LEGACY_APP_ID, err->c_str());
  } else if (std::get<bool>(result)) {
    std::fprintf(stderr, "tolvar: adopted data from %s\n", LEGACY_APP_ID);
  }
}

}  // namespace tolvar::host
