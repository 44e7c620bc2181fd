// Reporting periods, named by a period id: "ytd" (this calendar year to
// date), "fytd" (this financial year to date), fyN (financial year N), yN
// (calendar year N), YYYY-MM (one month); anything else is all time. Also the
// earlier period each is compared with, the labels, the choices a period
// picker offers, and the current window of a budget period.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

struct PeriodRange {
  std::string start;
  std::string end;
  bool operator==(const PeriodRange&) const = default;
};

// `today` is the local calendar date, YYYY-MM-DD.
std::optional<PeriodRange> periodRange(std::string_view id, std::string_view today);
std::optional<PeriodRange> periodRangeToDate(std::string_view id, std::string_view today);

// Whether a dated row falls in the period (up to today): any non-empty date
// for all time.
class PeriodFilter {
 public:
  explicit PeriodFilter(std::optional<PeriodRange> range) : range_(std::move(range)) {}
  bool operator()(std::string_view date) const {
    if (date.empty()) return false;
    return !range_ || (range_->start <= date && date <= range_->end);
  }
  const std::optional<PeriodRange>& range() const { return range_; }

 private:
  std::optional<PeriodRange> range_;
};
PeriodFilter periodFilter(std::string_view id, std::string_view today);

struct ComparisonPeriod {
  std::string start;
  std::string end;
  std::string label;
  bool operator==(const ComparisonPeriod&) const = default;
};
std::optional<ComparisonPeriod> comparisonPeriod(std::string_view id, std::string_view today);

std::string periodLabel(std::string_view id, std::string_view today);
std::string periodLabelSoFar(std::string_view id, std::string_view today);
std::string periodPhrase(std::string_view id);

struct PeriodOption {
  std::string value;
  std::string label;
  bool operator==(const PeriodOption&) const = default;
};
struct PeriodOptions {
  std::vector<PeriodOption> years;
  std::vector<PeriodOption> fys;
  std::vector<PeriodOption> months;
};
// `dates` are the dates of the rows on offer; `current` the chosen period id.
PeriodOptions periodOptions(const std::vector<std::string_view>& dates, std::string_view today,
                            std::string_view current);

// The Sunday on or before a local calendar date.
std::optional<std::string> weekStart(std::string_view date);
// The 2024-01-07 Sunday fortnights count from when no anchor is stored.
inline constexpr std::string_view DEFAULT_FORTNIGHT_ANCHOR = "2024-01-07";
// The current window of a budget period: "week", "fortnight", "month",
// "quarter" or "year" (the financial year); any other period is a week.
// `anchor` (a date in the first fortnight) may be empty.
PeriodRange budgetWindow(std::string_view period, std::string_view today, std::string_view anchor = {});

}  // namespace tolvar
