// db_write of one patch of 10,000 new rows against the same rows inserted by
// bare SQLite code: the same prepared statement, re-bound per row, in one
// transaction, on a connection opened with the same flags and pragmas. Both
// sides start from an empty store whose schema exists and include opening
// and closing their connection; db_write also parses the patch text.
#include <cstdio>

#include "db_bench_util.hpp"
#include "host/commands.hpp"
#include "ledger_gen.hpp"

using namespace tolvar;
using namespace tolvar::bench;

namespace {

struct Row {
  std::string collection, id, data, updatedAt;
};

}  // namespace

int main() {
  LedgerOptions o;
  o.transactions = 10000;
  o.deletedShare = 0;
  const Json read = Json::parse(dbReadText(generateLedger(o)));
  std::vector<Row> rows;
  JsonArray upserts;
  for (const Json& r : read["records"].items()) {
    if (r["collection"].asString() != "transactions") continue;
    if (rows.size() == 10000) break;
    rows.push_back({r["collection"].asString(), r["id"].asString(), r["data"].asString(), r["updated_at"].asString()});
    upserts.push_back(Json::obj({{"collection", r["collection"]},
                                 {"id", r["id"]},
                                 {"data", r["data"]},
                                 {"updated_at", r["updated_at"]},
                                 {"deleted_at", Json()}}));
  }
  if (rows.size() != 10000) {
    std::fprintf(stderr, "the ledger gave %zu transactions\n", rows.size());
    return 2;
  }
  const std::string patch = Json::obj({{"upserts", Json::array(upserts)}}).dump();
  const Json args = Json::obj({{"patch", patch}});

  BenchFolder folder;
  std::vector<double> ours, bare;
  constexpr int RUNS = 15;
  for (int run = 0; run < RUNS; ++run) {
    // A fresh empty store for each side, its schema created outside the timing.
    const auto ourFile = folder.useDataHome("ours" + std::to_string(run));
    host::runCommand("db_is_empty", Json::object());
    const auto bareFile = folder.useDataHome("bare" + std::to_string(run));
    host::runCommand("db_is_empty", Json::object());

    auto timeOurs = [&] {
      folder.useDataHome("ours" + std::to_string(run));
      ours.push_back(secondsOf([&] { host::runCommand("db_write", args); }));
    };
    auto timeBare = [&] {
      bare.push_back(secondsOf([&] {
        sqlite3* db = bareOpen(bareFile);
        sqlite3_stmt* st = nullptr;
        check(sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr), db, "begin");
        check(sqlite3_prepare_v2(db,
                                 "INSERT INTO records (collection, id, data, updated_at, deleted_at) "
                                 "VALUES (?1, ?2, ?3, ?4, ?5) "
                                 "ON CONFLICT(collection, id) DO UPDATE SET data = excluded.data, "
                                 "updated_at = excluded.updated_at, deleted_at = excluded.deleted_at",
                                 -1, &st, nullptr),
              db, "prepare");
        for (const Row& r : rows) {
          sqlite3_bind_text64(st, 1, r.collection.data(), r.collection.size(), SQLITE_STATIC, SQLITE_UTF8);
          sqlite3_bind_text64(st, 2, r.id.data(), r.id.size(), SQLITE_STATIC, SQLITE_UTF8);
          sqlite3_bind_text64(st, 3, r.data.data(), r.data.size(), SQLITE_STATIC, SQLITE_UTF8);
          sqlite3_bind_text64(st, 4, r.updatedAt.data(), r.updatedAt.size(), SQLITE_STATIC, SQLITE_UTF8);
          sqlite3_bind_null(st, 5);
          check(sqlite3_step(st), db, "insert");
          sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
        sqlite3_close(db);
      }));
    };
    // Alternate which side goes first so neither always meets a warm cache.
    if (run % 2) {
      timeOurs();
      timeBare();
    } else {
      timeBare();
      timeOurs();
    }
    std::error_code ec;
    std::filesystem::remove_all(ourFile.parent_path().parent_path(), ec);
    std::filesystem::remove_all(bareFile.parent_path().parent_path(), ec);
  }
  // Each run pairs the two sides back to back; the median of the paired
  // ratios is steadier than a ratio of medians on a busy machine.
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / bare[i]);
  const double mo = median(ours), mb = median(bare);
  std::printf("db_write of %zu rows (%.1f MB patch): db_write %.1f ms, bare SQLite %.1f ms (medians of %d)\n",
              rows.size(), patch.size() / 1e6, mo * 1e3, mb * 1e3, RUNS);
  return report("db_write_10k", median(ratios), 1.5);
}
