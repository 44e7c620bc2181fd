// Safe to spend: how much the user can spend each day (or week) from today
// until the next pay arrives, once the committed bills and subscriptions due
// before then are put aside and the savings goals have had what is spare.
// Worked out from the spending accounts' balances, the committed recurring
// streams, the savings goals and this month's spending pace. Also the
// savings-goal arithmetic behind it and the per-account check behind "a bill
// will not be covered". Every function is pure: today is an argument.
//
// Callers that want the one headline figure read `SafeToSpend::available`
// (or `safePerDay`) from `safeToSpend(...)`; the JSON forms are for the shell.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json.hpp"
#include "planning/date_display.hpp"

namespace tolvar {

inline constexpr int64_t DEFAULT_HORIZON_DAYS = 30;
// From this day of the month on, the month's spending so far is a pace.
inline constexpr int64_t PACE_MIN_DAYS = 5;
// A goal's remaining amount is spread over months of this many days.
inline constexpr double GOAL_MONTH_DAYS = 30.44;
// Goals due within this many days ask for everything that remains.
inline constexpr int64_t GOAL_WHOLE_WITHIN_DAYS = 30;
// The longest horizon a line is drawn for (a century of days), so an
// absurd horizon cannot exhaust memory.
inline constexpr int64_t MAX_HORIZON_DAYS = 36525;
// How far ahead the per-account shortfall check looks.
inline constexpr int64_t SHORTFALL_DAYS = 14;

// The local preference store key of the Day/Week choice.
inline constexpr std::string_view SAFE_PERIOD_KEY = "tolvar_safe_period";

struct SafePeriod {
  std::string_view id;     // "day", "week"
  int64_t days;            // 1, 7
  std::string_view word;   // "a day", "a week"
  std::string_view label;  // "Day", "Week"
};
extern const std::array<SafePeriod, 2> SAFE_PERIODS;
// The named period; a missing or unknown id reads as "day".
const SafePeriod& safePeriodNamed(std::string_view id);

// Days from today to the stream's `nextExpected`, at least 1;
// DEFAULT_HORIZON_DAYS without a stream (null) or a readable date.
int64_t horizonDays(const Json& nextPay, std::string_view today);

// Dollars a day spent from `monthStart` to today (both counted) on
// everything but the committed streams (by merchant key); nothing before
// PACE_MIN_DAYS days of the month have passed.
std::optional<double> spendingPace(const Json& transactions, std::string_view today,
                                   const std::unordered_set<std::string>& committedKeys, std::string_view monthStart);

// Net money moved into the account from the 1st of today's month to today.
double putInThisMonth(std::string_view accountId, const Json& transactions, std::string_view today);
// What a goal (an account with `balance` and `putIn` worked out) asks for
// this month.
double goalAllocation(const Json& goal, std::string_view today);
// Null without a positive monthly goal; else {amount, done}.
Json monthlyGoalProgress(const Json& goal, const Json& transactions, std::string_view today);
// The goal's allocation with its monthly goal ignored, in cents, then up to
// the next whole dollar.
double suggestedMonthlyGoal(const Json& goal, std::string_view today);
// The balance as a whole percentage of a positive target, 0 to 100.
std::optional<int> goalPercent(const Json& goal);

// The per-account bills that the account will not cover within `days`,
// earliest first: [{accountId, accountName, balance, bill, amount, date,
// short, payCounted}].
Json accountShortfalls(const Json& streams, const Json& accounts, const Json& balances, std::string_view today,
                       int64_t days = SHORTFALL_DAYS);

// The daily amount in cents, times the period's days, in cents again.
double perPeriod(double daily, std::string_view period);

struct SafeLinePoint {
  std::string date;
  double balance;  // to the cent
};

// What safeToSpendView works out from its inputs.
struct SafeToSpendFigures {
  double available = 0;
  double setAside = 0;
  double allocated = 0;
  double pace = 0;
  int64_t days = 0;
  int64_t billsConfirmed = 0;
  Json commitments = Json::array();
  double committedTotal = 0;
  int64_t committedCount = 0;
  double forGoals = 0;
  double goalShortfall = 0;
  double spendable = 0;
  std::vector<SafeLinePoint> line;
  double endBalance = 0;
  double safePerDay = 0;
  std::optional<std::string> shortfallOn;
  std::string status;  // "short", "tight", "ok"
};

SafeToSpendFigures safeToSpendView(double available, double setAside, const Json& commitments, double pace,
                                   double allocated, std::string_view today, int64_t days = DEFAULT_HORIZON_DAYS,
                                   int64_t billsConfirmed = 0);

struct SafeToSpend {
  bool paceKnown = false;
  Json nextPay;  // the income stream expected next, or null
  int64_t days = 0;
  SafeToSpendFigures view;
  // Copies of the view's headline fields, as callers read them.
  double available = 0;
  double safePerDay = 0;
  std::string status;
};

// The whole model. `streams` are the recurring streams of the same
// transactions for today (detectRecurring). With `fixedDays` there is no
// next pay and the horizon is those days.
SafeToSpend safeToSpend(const Json& transactions, const Json& accounts, const Json& streams, std::string_view today,
                        std::optional<int64_t> fixedDays = std::nullopt);

Json safeToSpendFiguresJson(const SafeToSpendFigures& view);
// The model as JSON: paceKnown, nextPay, days, view, and the view's fields.
Json safeToSpendJson(const SafeToSpend& model);

// The recurring streams of a document for today, kept while its
// transactions and recurring decisions are the same values: the Insights
// view's cards and safe to spend share one detection.
Json documentStreams(const Json& document, std::string_view today);

}  // namespace tolvar
