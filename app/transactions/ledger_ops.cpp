// Reads over the whole transactions list, as query rows: the pure form takes
// `state` (or `transactions`), the session form (storeQuery) reads the
// store's current document. The ledger columns' cache is registered here to be
// dropped with the engine's other caches.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/ops.hpp"
#include "planning/dates.hpp"
#include "transactions/ledger_columns.hpp"
#include "transactions/transactions_ops.hpp"

namespace tolvar {
namespace {

// ledgerScan {today?}: the signed cents of every transaction dated on or
// before `today` (all of them without it; with it, none without a calendar
// date), summed per account. One walk over the typed columns: the measure of
// what any view needs to look at every transaction once.
Json ledgerScan(const Json& document, const Json& a) {
  const Json& todayArg = optArg(a, "today");
  int64_t last = std::numeric_limits<int64_t>::max();
  if (todayArg.isString()) {
    const auto day = dayNumber(todayArg.asString());
    if (!day) throw ArgError("argument today must be a date like 2026-01-31");
    last = *day;
  }
  const auto cols = ledgerColumns(document.get("transactions"));
  const size_t accounts = cols->texts().accounts.size();
  std::vector<int64_t> cents(accounts, 0);
  std::vector<uint8_t> seen(accounts, 0);
  for (const LedgerColumns::ChunkPtr& chunk : cols->chunks()) {
    const LedgerColumns::Chunk& c = *chunk;
    for (size_t k = 0; k < c.size; ++k) {
      if (c.direction[k] == 0) continue;
      if (last != std::numeric_limits<int64_t>::max() && (c.day[k] == LedgerColumns::kNoDay || c.day[k] > last))
        continue;
      cents[c.account[k]] += c.cents[k];
      seen[c.account[k]] = 1;
    }
  }
  JsonMembers out;
  for (size_t id = 0; id < accounts; ++id)
    if (seen[id]) out.emplace_back(std::string(cols->accountText(static_cast<LedgerText>(id))), Json(static_cast<double>(cents[id])));
  return Json::obj({{"cents", Json::object(std::move(out))}});
}

}  // namespace

void registerLedgerOps() {
  static const QueryRow queries[] = {
      {"ledgerScan", ledgerScan, "transactions"},
  };
  registerQueries(queries);
  registerCacheDrop(dropLedgerColumns);
}

}  // namespace tolvar
