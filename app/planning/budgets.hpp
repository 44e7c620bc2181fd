// Budget caps: a spending limit on one category for a repeating period (a
// week, a fortnight counted from its anchor, a month, a calendar quarter or
// the financial year), kept in the document's `budgetCaps` setting by
// category. What was spent is always worked out from the transactions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "planning/periods.hpp"

namespace tolvar {

struct BudgetPeriod {
  const char* id;
  const char* label;
  const char* noun;
};
// "week", "fortnight", "month", "quarter", "year", in the order offered.
const std::vector<BudgetPeriod>& budgetPeriods();
const BudgetPeriod* findBudgetPeriod(std::string_view id);

struct Cap {
  double amount = 0;
  std::string period = "week";
  std::string anchor;  // fortnights only; "" for none
  bool operator==(const Cap&) const = default;
};

// Any stored form, older ones included: a plain number is a weekly limit,
// an object with only `weekly` a weekly limit of it; anything unreadable a
// weekly limit of 0.
Cap normaliseCap(const Json& stored);
Json capJson(const Cap& cap);  // {amount, period, anchor | null}

// Why a limit cannot be kept (it is no number, infinite, or beyond the
// largest recordable amount), or nothing when it can.
std::optional<std::string> capLimitProblem(double amount);

// The stored form of a new cap: `amount`, `period` (an unknown one is a
// week), and `weekly` for a week or `anchor` (the Sunday on or before today)
// for a fortnight. Throws ArgError with capLimitProblem's message for a
// limit that cannot be kept.
Json makeCap(double amount, std::string_view period, std::string_view today);

// Spending less refunds in exactly that category, dated from the window's
// start to the earlier of its end and today.
double capSpent(const Json& transactions, std::string_view category, const PeriodRange& window, std::string_view today);

// The limit field's text read as a number: the amount to set, or nothing to
// do (no number, 0 or less), or a message for a limit that cannot be kept.
struct CapLimit {
  std::optional<double> amount;
  std::optional<std::string> message;
};
CapLimit readCapLimit(std::string_view text);

// `budgetCaps` [category] replaced by makeCap (amount, period, today); the
// very document when there is no category or the amount is not above 0.
Json setCap(const Json& doc, std::string_view category, double amount, std::string_view period,
            std::string_view today);
// The cap's key deleted; the very document when there is none.
Json removeCap(const Json& doc, std::string_view category);

// The "Budget caps" view: the form's choices, the caps that are over, and a
// card per cap, every text composed.
Json budgetsView(const Json& doc, std::string_view today);

}  // namespace tolvar
