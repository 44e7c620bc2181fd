/*
 * Turns short period ids into date ranges, earlier ranges to compare with, labels and picker
 * choices, and finds the current window of a budget period. parsePeriod reads an id into a kind
 * with its numbers, and ranges, comparisons and labels are chosen by switching on that kind;
 * budgetWindow matches its own period names instead. Dates travel as YYYY-MM-DD text, so plain
 * string comparison orders them, and day numbers come in only where days are counted. No state is
 * kept between calls: the caller passes in today wherever it matters.
 */
#include "planning/periods.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "planning/date_display.hpp"
#include "planning/dates.hpp"

namespace tolvar {

namespace {

enum class Kind { YearToDate, FyToDate, FinancialYear, CalendarYear, Month, AllTime };

// For FinancialYear the year is the one the financial year starts in. Kinds that depend on today
// leave year and month at 0, and a default Period means all time.
struct Period {
  Kind kind = Kind::AllTime;
  int year = 0;
  int month = 0;
};

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only and has no overflow check; the callers here pass at most four characters.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// The YYYY-MM shape, month number unchecked.
bool monthShaped(std::string_view id) {
  return id.size() == 7 && digits(id.substr(0, 4)) && id[4] == '-' && digits(id.substr(5, 2));
}

// Matching is case-sensitive and by exact length, so "YTD", "fy24" and "y20245" all end as
// AllTime, and so does "2024-13", whose shape fits but whose month does not.
Period parsePeriod(std::string_view id) {
  if (id == "ytd") return {Kind::YearToDate};
  if (id == "fytd") return {Kind::FyToDate};
  if (id.size() == 6 && id.substr(0, 2) == "fy" && digits(id.substr(2))) return {Kind::FinancialYear, number(id.substr(2))};
  if (id.size() == 5 && id[0] == 'y' && digits(id.substr(1))) return {Kind::CalendarYear, number(id.substr(1))};
  if (monthShaped(id)) {
    const int month = number(id.substr(5, 2));
    if (month >= 1 && month <= 12) return {Kind::Month, number(id.substr(0, 4)), month};
  }
  return {};
}

std::string lastOfMonth(int year, int month) { return isoDate(year, month, daysInMonth(year, month)); }

// Runs from 1 July of year n to 30 June of the next: 2024 gives 2024-07-01 to 2025-06-30.
PeriodRange financialYear(int64_t n) { return {isoDate(n, 7, 1), isoDate(n + 1, 6, 30)}; }

// Adding 4 makes Sunday 0, so day 0 goes back 4 days to 1969-12-28. The second % 7 keeps the
// offset between 0 and 6 for days before 1970, where C++ gives a negative remainder.
int64_t weekStartDay(int64_t day) { return day - ((day + 4) % 7 + 7) % 7; }  // 1970-01-01 was a Thursday

}  // namespace

// The result is nullopt for all time, and also for "ytd" and "fytd" when today does not parse. The
// other kinds do not look at today, so a month still running gets its full range here.
std::optional<PeriodRange> periodRange(std::string_view id, std::string_view today) {
  const Period p = parsePeriod(id);
  const auto t = parseIsoDate(today);
  switch (p.kind) {
    case Kind::YearToDate:
      if (!t) return std::nullopt;
      return PeriodRange{isoDate(t->year, 1, 1), std::string(today)};
    case Kind::FyToDate:
      if (!t) return std::nullopt;
      return PeriodRange{isoDate(*financialYearOf(today), 7, 1), std::string(today)};
    case Kind::FinancialYear: return financialYear(p.year);
    case Kind::CalendarYear: return PeriodRange{isoDate(p.year, 1, 1), isoDate(p.year, 12, 31)};
    case Kind::Month: return PeriodRange{isoDate(p.year, p.month, 1), lastOfMonth(p.year, p.month)};
    case Kind::AllTime: break;
  }
  return std::nullopt;
}

std::optional<PeriodRange> periodRangeToDate(std::string_view id, std::string_view today) {
  auto range = periodRange(id, today);
  // Only a range that contains today is cut short. A finished or future period keeps its own end,
  // and "ytd" and "fytd" already end today.
  if (range && range->start <= today && today < range->end) range->end = std::string(today);
  return range;
}

PeriodFilter periodFilter(std::string_view id, std::string_view today) {
  return PeriodFilter(periodRangeToDate(id, today));
}

std::optional<ComparisonPeriod> comparisonPeriod(std::string_view id, std::string_view today) {
  const Period p = parsePeriod(id);
  const auto t = parseIsoDate(today);
  switch (p.kind) {
    case Kind::YearToDate:
      // On 29 February the end is the text "29 February" of a common year,
      // which still bounds dates correctly as text.
      if (!t) return std::nullopt;
      return ComparisonPeriod{isoDate(t->year - 1, 1, 1), isoDate(t->year - 1, t->month, t->day),
                              "the same point last year"};
    case Kind::FyToDate:
      if (!t) return std::nullopt;
      // Both ends move back one year: 2024-03-10 lies in financial year 2023, so the result runs
      // from 2022-07-01 to 2023-03-10.
      return ComparisonPeriod{isoDate(*financialYearOf(today) - 1, 7, 1), isoDate(t->year - 1, t->month, t->day),
                              "the same point last FY"};
    case Kind::FinancialYear: {
      const PeriodRange r = financialYear(p.year - 1);
      return ComparisonPeriod{r.start, r.end, "last FY"};
    }
    case Kind::CalendarYear:
      return ComparisonPeriod{isoDate(p.year - 1, 1, 1), isoDate(p.year - 1, 12, 31), "last year"};
    case Kind::Month: {
      // As many days into the month before as the month has run (the whole
      // month once it is over), never past that month's end.
      const std::string first = isoDate(p.year, p.month, 1);
      const std::string last = lastOfMonth(p.year, p.month);
      const bool inside = t && first <= today && today <= last;
      // k is the number of days after the first, not the count of days. On 2024-03-10 it is 9,
      // giving 2024-02-01 to 2024-02-10; on 2024-03-31 it is 30, which would reach into March, so
      // the min below stops it at 2024-02-29.
      const int64_t k = *dayNumber(inside ? today : std::string_view(last)) - *dayNumber(first);
      const int prevYear = p.month == 1 ? p.year - 1 : p.year;
      const int prevMonth = p.month == 1 ? 12 : p.month - 1;
      const int64_t prevFirst = daysFromCivil(prevYear, prevMonth, 1);
      const int64_t prevLast = prevFirst + daysInMonth(prevYear, prevMonth) - 1;
      return ComparisonPeriod{dateOfDay(prevFirst), dateOfDay(std::min(prevFirst + k, prevLast)), "last month"};
    }
    case Kind::AllTime: break;
  }
  return std::nullopt;
}

namespace {

// Shared by both label functions. The tail is used only for the two to-date kinds, and these fall
// back to "All time" when today does not parse.
std::string labelWith(std::string_view id, std::string_view today, std::string_view tail) {
  const Period p = parsePeriod(id);
  const auto t = parseIsoDate(today);
  switch (p.kind) {
    case Kind::YearToDate:
      if (t) return std::to_string(t->year) + " " + std::string(tail);
      break;
    case Kind::FyToDate:
      if (t) return fyLabel(*financialYearOf(today)) + " " + std::string(tail);
      break;
    case Kind::FinancialYear: return fyLabel(p.year);
    case Kind::CalendarYear: return std::to_string(p.year);
    case Kind::Month: return std::string(monthName(p.month)) + " " + std::to_string(p.year);
    case Kind::AllTime: break;
  }
  return "All time";
}

}  // namespace

std::string periodLabel(std::string_view id, std::string_view today) { return labelWith(id, today, "to date"); }

std::string periodLabelSoFar(std::string_view id, std::string_view today) { return labelWith(id, today, "so far"); }

std::string periodPhrase(std::string_view id) {
  switch (parsePeriod(id).kind) {
    case Kind::YearToDate: return "this year";
    case Kind::FyToDate: return "this FY so far";
    case Kind::FinancialYear: return "that FY";
    case Kind::CalendarYear: return "that year";
    case Kind::Month: return "that month";
    case Kind::AllTime: break;
  }
  return "overall";
}

// Years and financial years come out newest first, months in calendar order. The months are those
// that occur in one year, picked from the current choice.
PeriodOptions periodOptions(const std::vector<std::string_view>& dates, std::string_view today,
                            std::string_view current) {
  std::set<int, std::greater<>> years, fys;
  std::map<int, std::set<int>> monthsOfYear;
  for (std::string_view date : dates) {
    if (!hasYearMonth(date)) continue;
    const int year = number(date.substr(0, 4));
    const int month = number(date.substr(5, 2));
    years.insert(year);
    fys.insert(*financialYearOf(date));
    // A date such as 2024-13-01 still counts towards its year and financial year, but offers no
    // month.
    if (month >= 1 && month <= 12) monthsOfYear[year].insert(month);
  }
  const auto t = parseIsoDate(today);
  const int todayYear = t ? t->year : 0;
  const std::optional<int> todayFy = t ? financialYearOf(today) : std::nullopt;
  // This has to run before the current choice is added below; otherwise a chosen y2019 with no
  // dated rows would fill the set and this year would not be offered.
  if (years.empty() && t) {
    years.insert(todayYear);
    fys.insert(*todayFy);
  }

  // The year part of the current choice: a month belongs to its calendar year.
  std::string yearPart;
  if (monthShaped(current))
    yearPart = "y" + std::string(current.substr(0, 4));
  else if (const Kind k = parsePeriod(current).kind; k != Kind::Month && k != Kind::AllTime)
    yearPart = std::string(current);
  const Period part = parsePeriod(yearPart);
  // Adds the chosen year even when no row falls in it, so the picker can show its own selection.
  if (part.kind == Kind::CalendarYear) years.insert(part.year);
  if (part.kind == Kind::FinancialYear) fys.insert(part.year);

  PeriodOptions out;
  if (t && (years.count(todayYear) || yearPart == "ytd"))
    out.years.push_back({"ytd", std::to_string(todayYear) + " to date"});
  for (int y : years) out.years.push_back({"y" + std::to_string(y), std::to_string(y)});
  if (todayFy && (fys.count(*todayFy) || yearPart == "fytd"))
    out.fys.push_back({"fytd", fyLabel(*todayFy) + " to date"});
  for (int fy : fys) out.fys.push_back({"fy" + std::to_string(fy), fyLabel(fy)});

  // A financial year uses the calendar year of the same number, so "fy2022" lists the months dated
  // in 2022, March as well as November. Every other choice without a fixed year uses today's.
  const int monthsYear =
      part.kind == Kind::CalendarYear || part.kind == Kind::FinancialYear ? part.year : todayYear;
  if (auto it = monthsOfYear.find(monthsYear); it != monthsOfYear.end()) {
    for (int m : it->second) {
      // The value is the bare two-digit month, such as "03", not a full period id like those in
      // the other two lists.
      std::string value = (m < 10 ? "0" : "") + std::to_string(m);
      out.months.push_back({std::move(value), std::string(monthName(m))});
    }
  }
  return out;
}

std::optional<std::string> weekStart(std::string_view date) {
  const auto day = dayNumber(date);
  if (!day) return std::nullopt;
  return dateOfDay(weekStartDay(*day));
}

// Both ends are inclusive. If today does not parse, both are left empty; an unknown period name
// falls through to the week at the end.
PeriodRange budgetWindow(std::string_view period, std::string_view today, std::string_view anchor) {
  // Windows are counted in day numbers of the local calendar dates, so a
  // daylight-saving change never moves a boundary.
  const auto t = parseIsoDate(today);
  if (!t) return {};
  const int64_t day = daysFromCivil(t->year, t->month, t->day);
  if (period == "fortnight") {
    const auto anchorDay = dayNumber(anchor);
    // The anchor is moved back to its Sunday, so any day of that week gives the same fortnights.
    // One that does not parse gives way to the default.
    const int64_t a = weekStartDay(anchorDay ? *anchorDay : *dayNumber(DEFAULT_FORTNIGHT_ANCHOR));
    const int64_t d = day - a;
    // Division in C++ rounds towards zero, so dates before the anchor need one more step back. For
    // 2024-01-06 and the default anchor d is -1, k becomes -1 and the window is 2023-12-24 to
    // 2024-01-06; an exact -14 needs no correction.
    const int64_t k = d / 14 - (d % 14 < 0 ? 1 : 0);
    const int64_t start = a + 14 * k;
    return {dateOfDay(start), dateOfDay(start + 13)};
  }
  if (period == "month") return {isoDate(t->year, t->month, 1), lastOfMonth(t->year, t->month)};
  if (period == "quarter") {
    // Integer division finds the quarter's first month: November gives 10 / 3 * 3 + 1 = 10.
    const int first = (t->month - 1) / 3 * 3 + 1;
    return {isoDate(t->year, first, 1), lastOfMonth(t->year, first + 2)};
  }
  if (period == "year") return financialYear(*financialYearOf(today));
  const int64_t start = weekStartDay(day);
  return {dateOfDay(start), dateOfDay(start + 6)};
}

}  // namespace tolvar
