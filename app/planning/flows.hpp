// Flows and breakdowns: the few aggregations of the transaction list that
// every summarising view reads (the Overview, Insights, the year in review,
// tax and reports), defined once so that "spent", "earned", "saved" and
// "left" mean the same on every screen. Each takes transactions already
// narrowed to a period by the caller unless it takes a period itself; every
// amount is summed in whole cents and answered in dollars.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json.hpp"
#include "planning/periods.hpp"

namespace tolvar {

// The order the parts of earned income are drawn in.
inline constexpr const char* FLOW_SEGMENTS[] = {"spent", "saved", "invested", "left"};
struct MonthColumn {
  const char* key;
  const char* label;
  const char* color;
};
// The month chart's columns, in order.
const std::vector<MonthColumn>& monthColumns();

struct FlowSummary {
  double moneyIn = 0;
  double moneyOut = 0;
  double earnedIncome = 0;
  double received = 0;
  double refunded = 0;
  double sent = 0;
  double spent = 0;
  double invested = 0;
  double saved = 0;
  double netCashFlow = 0;
  double leftAfterAllocations = 0;
};
Json flowSummaryJson(const FlowSummary& s);

// The accounts to stay within; an empty set means every account.
using AccountSet = std::unordered_set<std::string>;
// A date test the transactions must pass (a reporting period), or none.
using DateTest = std::optional<PeriodFilter>;

// `accounts` tells savings accounts apart. With a `within` set, money that
// arrives in the set from the user's other accounts is left out, and a paired
// leg whose partner lies outside the set is movement, not saving. A partner
// leg not among `transactions` counts as outside.
FlowSummary flowSummary(const Json& transactions, const Json& accounts, const AccountSet& within = {},
                        const DateTest& test = std::nullopt);

// Spending less refunds by category ("" for none), largest first (equal
// totals in locale order), totals of 0 left out.
struct CategoryTotal {
  std::string category;
  double spent = 0;
};
std::vector<CategoryTotal> categorySpend(const Json& transactions, const DateTest& test = std::nullopt);
Json categoryTotalsJson(const std::vector<CategoryTotal>& totals);
inline constexpr const char* EVERYTHING_ELSE = "Everything else";
// The positive entries when at most n; else the first n - 1 and one
// "Everything else" holding the rest. n is taken as at least 2.
std::vector<CategoryTotal> topCategories(const std::vector<CategoryTotal>& totals, int64_t n = 6);

// amount / base x 100; nothing when the base is not above 0.
std::optional<double> perHundred(double amount, double base);

struct MonthFlow {
  std::string ym;
  FlowSummary flow;
  bool future = false;
};
// One entry per given month (YYYY-MM), newest first; transactions dated
// after `lastDate` (when given) left out.
std::vector<MonthFlow> monthSeries(const Json& transactions, const std::vector<std::string>& months,
                                   const Json& accounts, std::string_view lastDate = {});
// July N to June N + 1, oldest first; a month is future when its YYYY-MM
// sorts after today.
std::vector<MonthFlow> financialYearMonths(const Json& transactions, int64_t fy, std::string_view today,
                                           const Json& accounts, std::string_view lastDate = {});
Json monthFlowsJson(const std::vector<MonthFlow>& months, bool withFuture);

// Per profile, in the given order: name, color, monthNet, sinceStart,
// monthCount.
Json profileStats(const Json& transactions, const Json& profiles, std::string_view period, std::string_view today);

// The key payees are grouped by: the merchant key of the categorisation
// rules. Every payee grouping here goes through this one function.
std::string payeeKey(std::string_view description);

// The payees with most spending in the period; `names` are the user's
// display aliases by payee key.
Json topMerchants(const Json& transactions, std::string_view period, std::string_view today, int64_t limit,
                  const Json& names);

// Deductible expenses of the period without a receipt: count, total, rows.
Json receiptsMissing(const Json& transactions, std::string_view period, std::string_view today);

// The category report: sections by category and account, the accounts
// seen, totals, and the transactions that moved money between the user's
// own accounts.
Json categoryReport(const Json& transactions, const Json& categoryOrder, const Json& accountOrder);
// The category by account table of a report; a cell is null where a
// category has no rows in an account.
Json categoryMatrix(const Json& report);

struct ReportFilter {
  std::string from;      // "" for no bound
  std::string to;
  std::string profile;   // "" for any
  std::string account;   // "" for any
  std::optional<std::vector<std::string>> categories;
};
// The very list when nothing is left out.
Json filterForReport(const Json& transactions, const ReportFilter& filter);

// tolvar-by-category-2024-07-01-to-today-side-hustle.csv and the like.
std::string reportFileName(const ReportFilter& filter, std::string_view kind, std::string_view extension);
// Lower case, every run of characters other than a-z and 0-9 one dash,
// no dash at either end.
std::string slug(std::string_view text);

}  // namespace tolvar
