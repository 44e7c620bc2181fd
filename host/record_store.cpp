#include "host/record_store.hpp"

#include <sys/stat.h>

#include <string>

#include "host/commands.hpp"
#include "host/patch.hpp"
#include "host/sqlite_db.hpp"

namespace tolvar::host {

namespace {

void appendNullableText(std::string& out, const Statement& s, int col) {
  if (s.columnType(col) == SQLITE_NULL) {
    out += "null";
  } else {
    appendJsonString(out, s.columnText(col));
  }
}

void requireText(const Statement& s, int col, const char* name) {
  if (s.columnType(col) != SQLITE_TEXT)
    throw CommandError(std::string("records.") + name + " holds a value that is not text");
}

long long countOf(Connection& db, const char* sql) {
  Statement s(db, sql);
  if (!s.step()) throw CommandError("the count query answered no row");
  return s.columnInt(0);
}

// PRAGMA wal_checkpoint answers one row (busy, log frames, checkpointed
// frames). SQLite reports a checkpoint that could not finish (a reader or
// writer held the log) in that row, not as an error, so the row is the only
// way to know the barrier held.
void checkpoint(Connection& db, const char* mode) {
  Statement s(db, std::string("PRAGMA wal_checkpoint(") + mode + ")");
  if (!s.step()) throw CommandError("the checkpoint answered no row");
  const long long busy = s.columnInt(0);
  const long long log = s.columnInt(1);
  const long long done = s.columnInt(2);
  while (s.step()) {
  }
  if (busy != 0 || log != done)
    throw CommandError(std::string("the ") + mode +
                       " checkpoint could not finish because another connection is using the database (" +
                       std::to_string(done) + " of " + std::to_string(log) +
                       " log frames copied); try again");
}

}  // namespace

void walCheckpoint(Connection& db, const char* mode) { checkpoint(db, mode); }

void applyPatch(Connection& db, const Patch& patch) {
  db.exec("BEGIN DEFERRED");
  try {
    if (!patch.upserts.empty()) {
      Statement up(db,
                   "INSERT INTO records (collection, id, data, updated_at, deleted_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5) "
                   "ON CONFLICT(collection, id) DO UPDATE SET "
                   "data = excluded.data, updated_at = excluded.updated_at, deleted_at = excluded.deleted_at");
      for (const RecordRow& r : patch.upserts) {
        up.bind(1, r.collection);
        up.bind(2, r.id);
        up.bind(3, r.data);
        up.bindOptional(4, r.updatedAt);
        up.bindOptional(5, r.deletedAt);
        up.run();
      }
    }
    if (!patch.deletes.empty()) {
      Statement del(db, "DELETE FROM records WHERE collection = ?1 AND id = ?2");
      for (const RecordKey& k : patch.deletes) {
        del.bind(1, k.collection);
        del.bind(2, k.id);
        del.run();
      }
    }
    if (!patch.settings.empty()) {
      Statement set(db,
                    "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
      for (const auto& [name, value] : patch.settings) {
        set.bind(1, name);
        set.bind(2, value);
        set.run();
      }
    }
    if (!patch.settingsRemoved.empty()) {
      Statement rm(db, "DELETE FROM settings WHERE key = ?1");
      for (const std::string_view name : patch.settingsRemoved) {
        rm.bind(1, name);
        rm.run();
      }
    }
    db.exec("COMMIT");
  } catch (...) {
    // A statement's failure may already have ended the transaction (SQLite
    // rolls back by itself on some errors); only roll back one still open.
    if (!sqlite3_get_autocommit(db.handle())) sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::string readAll(Connection& db) {
  std::string out;
  out += "{\"records\":[";
  {
    Statement s(db, "SELECT collection, id, data, updated_at, deleted_at FROM records");
    bool first = true;
    while (s.step()) {
      requireText(s, 0, "collection");
      requireText(s, 1, "id");
      requireText(s, 2, "data");
      if (!first) out.push_back(',');
      first = false;
      out += "{\"collection\":";
      appendJsonString(out, s.columnText(0));
      out += ",\"id\":";
      appendJsonString(out, s.columnText(1));
      out += ",\"data\":";
      appendJsonString(out, s.columnText(2));
      out += ",\"updated_at\":";
      appendNullableText(out, s, 3);
      out += ",\"deleted_at\":";
      appendNullableText(out, s, 4);
      out.push_back('}');
    }
  }
  out += "],\"settings\":{";
  {
    Statement s(db, "SELECT key, value FROM settings");
    bool first = true;
    while (s.step()) {
      if (!first) out.push_back(',');
      first = false;
      appendJsonString(out, s.columnText(0));
      out.push_back(':');
      appendJsonString(out, s.columnText(1));
    }
  }
  out += "}}";
  return out;
}

Json dbRead(const Json&) {
  Connection db(dbPath());
  return Json(readAll(db));
}

Json dbWrite(const Json& args) {
  // The whole patch is checked before the database is opened, so a bad patch
  // cannot leave half of itself behind.
  const Patch patch = parsePatch(args["patch"].asString());
  Connection db(dbPath());
  applyPatch(db, patch);
  return Json();
}

Json dbStats(const Json&) {
  const auto path = dbPath();
  struct stat st {};
  const long long bytes = ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  Connection db(path);
  const long long live = countOf(db, "SELECT COUNT(*) FROM records WHERE deleted_at IS NULL");
  const long long tombstones = countOf(db, "SELECT COUNT(*) FROM records WHERE deleted_at IS NOT NULL");
  std::string out = "{\"path\":";
  appendJsonString(out, path.string());
  out += ",\"bytes\":" + std::to_string(bytes);
  out += ",\"records\":" + std::to_string(live);
  out += ",\"tombstones\":" + std::to_string(tombstones) + "}";
  return Json(out);
}

Json dbIsEmpty(const Json&) {
  Connection db(dbPath());
  return Json(countOf(db, "SELECT (SELECT COUNT(*) FROM records) + (SELECT COUNT(*) FROM settings)") == 0);
}

Json flushDb(const Json&) {
  Connection db(dbPath());
  checkpoint(db, "FULL");
  return Json();
}

}  // namespace tolvar::host
