// The ledger: every transaction newest first, in month groups, with search,
// filters, totals, choices and the texts of the Transactions view. The model
// carries only the items of the range the page draws, with the counts it
// needs for the rest, so a long ledger never crosses into the page whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "planning/date_display.hpp"
#include "transactions/ledger_columns.hpp"

namespace tolvar {

// idCreationTime (in ledger_columns.hpp) orders the rows of one date.
// Newest date first; on one date the more recently created first.
Json sortForLedger(const Json& transactions);

// The search rule of the ledger. An empty query matches everything.
class SearchMatcher {
 public:
  SearchMatcher(std::string_view query, const Json& aliases);
  bool empty() const { return query_.empty(); }
  const std::string& query() const { return query_; }
  bool matches(const Json& tx) const;
  // For callers holding the lower-cased texts already: the description,
  // notes, category and (when it differs from the description) the display
  // name, all lower-cased.
  bool matchesTexts(std::string_view description, std::string_view notes, std::string_view category,
                    std::string_view displayName, double amount) const;
  bool matchesAmount(double amount) const;

 private:
  std::string query_;
  Json aliases_;
  bool amountQuery_ = false;
  bool withPoint_ = false;
  std::string amountText_;  // digits, and the point with its decimals
  int64_t whole_ = 0;
};

// The other expenses of the transaction's financial year, profile and
// merchant key that are external, not deductible and not the transaction.
Json deductibleSiblings(const Json& transactions, const Json& tx);

// What the page asks of the ledger.
struct LedgerQuery {
  std::string today;
  std::string search;
  std::optional<std::string> fy;  // nothing: the current financial year; "": all time
  std::string month, account, category, profile, type, merchantKey;
  std::optional<std::vector<std::string>> ids;
  // Items [from, to) of the display list (month heads and rows).
  size_t from = 0, to = 0;
  std::string open;                     // the row whose detail is open
  std::optional<double> openOffset;     // its time zone offset in minutes east of UTC
  DateFormat format = DateFormat::Slash;
  bool apple = false;
  bool canImport = false;
};

Json ledgerView(const Json& state, const LedgerQuery& q);

// "AEST", "AEDT"…, else "UTC+hh:mm", with the zone's full name when known.
struct ZoneName {
  std::string abbreviation;
  std::string fullName;
};
ZoneName zoneName(double offsetMinutes);

// Drops the kept sort orders and lowered texts (cold benchmarks).
void dropLedgerCaches();

}  // namespace tolvar
