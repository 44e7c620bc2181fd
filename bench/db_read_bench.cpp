// db_read of a store of 100,000 rows against a bare SELECT of the same rows:
// the same query stepped to the end with every column's text read, on a
// connection opened with the same flags and pragmas. Both include opening
// and closing their connection; db_read also builds the JSON answer.
#include <cstdio>

#include "db_bench_util.hpp"
#include "host/commands.hpp"
#include "ledger_gen.hpp"

using namespace tolvar;
using namespace tolvar::bench;

int main() {
  LedgerOptions o;
  o.transactions = 100000;
  const Json state = generateLedger(o);
  const Json read = Json::parse(dbReadText(state));

  BenchFolder folder;
  const auto file = folder.useDataHome("store");
  // Fill the store through the store itself, in patches of 10,000 rows.
  const JsonList& records = read["records"].items();
  for (size_t i = 0; i < records.size(); i += 10000) {
    JsonArray part(records.begin() + i, records.begin() + std::min(records.size(), i + 10000));
    Json patch = Json::obj({{"upserts", Json::array(part)}});
    if (i == 0) patch = patch.with("settings", read["settings"]);
    host::runCommand("db_write", Json::obj({{"patch", patch.dump()}}));
  }
  host::runCommand("flush_db", Json::object());
  const size_t rowCount = records.size();
  if (rowCount < 100000) {
    std::fprintf(stderr, "the ledger gave %zu rows\n", rowCount);
    return 2;
  }

  std::vector<double> ours, bare;
  size_t answerBytes = 0, bareBytes = 0;
  constexpr int RUNS = 21;
  auto timeOurs = [&] {
    ours.push_back(secondsOf([&] { answerBytes = host::runCommand("db_read", Json::object()).asString().size(); }));
  };
  auto timeBare = [&] {
    bare.push_back(secondsOf([&] {
      sqlite3* db = bareOpen(file);
      sqlite3_stmt* st = nullptr;
      check(sqlite3_prepare_v2(db, "SELECT collection, id, data, updated_at, deleted_at FROM records", -1, &st,
                               nullptr),
            db, "prepare");
      size_t bytes = 0;
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 5; ++c) {
          if (sqlite3_column_text(st, c)) bytes += static_cast<size_t>(sqlite3_column_bytes(st, c));
        }
      }
      sqlite3_finalize(st);
      check(sqlite3_prepare_v2(db, "SELECT key, value FROM settings", -1, &st, nullptr), db, "prepare");
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 2; ++c) {
          if (sqlite3_column_text(st, c)) bytes += static_cast<size_t>(sqlite3_column_bytes(st, c));
        }
      }
      sqlite3_finalize(st);
      sqlite3_close(db);
      bareBytes = bytes;
    }));
  };
  timeOurs();  // warm the page cache once for both
  ours.clear();
  for (int run = 0; run < RUNS; ++run) {
    if (run % 2) {
      timeOurs();
      timeBare();
    } else {
      timeBare();
      timeOurs();
    }
  }
  // Each run pairs the two sides back to back; the median of the paired
  // ratios is steadier than a ratio of medians on a busy machine.
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / bare[i]);
  const double mo = median(ours), mb = median(bare);
  std::printf("db_read of %zu rows (%.1f MB of text, %.1f MB answer): db_read %.1f ms, bare SELECT %.1f ms (medians of %d)\n",
              rowCount, bareBytes / 1e6, answerBytes / 1e6, mo * 1e3, mb * 1e3, RUNS);
  return report("db_read_100k", median(ratios), 2.0);
}
