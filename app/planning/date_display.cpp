/*
 * Turns stored YYYY-MM-DD text into the forms a user reads. Each formatter parses its text with
 * parseIsoDate and builds the result from the numbers with the small padding helpers, so
 * unreadable text is dealt with before a format is looked at. The chosen format is not cached
 * here: formatDate asks the preference store on each call, so a save shows in the next one.
 * DATE_FORMATS is the single table that links ids and enum values in both directions.
 */
#include "planning/date_display.hpp"

#include "core/preferences.hpp"
#include "planning/dates.hpp"

namespace tolvar {

const std::array<DateFormatOption, 4> DATE_FORMATS{{
    {DateFormat::Slash, "slash", "Numeric", "dd/mm/yyyy, as Australian forms write it"},
    {DateFormat::Dmy, "dmy", "Day first", "The month as a word"},
    {DateFormat::Iso, "iso", "ISO", "Sorts as text, never ambiguous"},
    {DateFormat::Mdy, "mdy", "Month first", "Month, day, year"},
}};

namespace {

constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

std::string two(int n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

// The length test must come first: 4 - y.size() is unsigned and would wrap for a year of five
// digits. Year 999 gives 0999.
std::string year(const CivilDate& d) {
  std::string y = std::to_string(d.year);
  return y.size() < 4 ? std::string(4 - y.size(), '0') + y : y;
}

}  // namespace

std::optional<DateFormat> dateFormatNamed(std::string_view id) {
  for (const auto& option : DATE_FORMATS)
    if (option.id == id) return option.format;
  return std::nullopt;
}

std::string_view dateFormatId(DateFormat format) {
  for (const auto& option : DATE_FORMATS)
    if (option.format == format) return option.id;
  // Reached only for a value that is in no table row, such as a cast integer.
  return "slash";
}

// The range test guards the index, so month 0 or 13 never reads outside kMonths.
std::string_view monthName(int month) { return month >= 1 && month <= 12 ? kMonths[month - 1] : ""; }

// Taking substr at position 0 is valid even on an empty view, so a month out of range does not
// throw here.
std::string_view shortMonthName(int month) { return monthName(month).substr(0, 3); }

DateFormat readDateFormat() {
  const Json stored = preference(DATE_FORMAT_KEY);
  // The type is tested before asString, so a stored number such as 3 counts as no choice.
  if (!stored.isString()) return DateFormat::Slash;
  return dateFormatNamed(stored.asString()).value_or(DateFormat::Slash);
}

std::string_view saveDateFormat(std::string_view id) {
  // Going through the enum and back makes the result a view of the table's own id, which stays
  // valid after the caller's text is gone.
  const std::string_view stored = dateFormatId(dateFormatNamed(id).value_or(DateFormat::Slash));
  setPreference(DATE_FORMAT_KEY, Json(stored));
  return stored;
}

std::string formatDate(std::string_view date) { return formatDateAs(date, readDateFormat()); }

std::string formatDateAs(std::string_view date, DateFormat format) {
  const auto d = parseIsoDate(date);
  if (!d) return std::string(date);
  switch (format) {
    case DateFormat::Slash: return two(d->day) + "/" + two(d->month) + "/" + year(*d);
    case DateFormat::Dmy: return std::to_string(d->day) + " " + std::string(shortMonthName(d->month)) + " " + year(*d);
    case DateFormat::Iso: return std::string(date);  // the stored text itself
    case DateFormat::Mdy:
      return std::string(shortMonthName(d->month)) + " " + std::to_string(d->day) + ", " + year(*d);
  }
  // The switch has no default label, so a compiler can warn when a new format lacks a case.
  return std::string(date);
}

std::string formatDayMonth(std::string_view date, DateFormat format) {
  const auto d = parseIsoDate(date);
  if (!d) return std::string(date);
  switch (format) {
    case DateFormat::Slash: return two(d->day) + "/" + two(d->month);
    case DateFormat::Dmy: return std::to_string(d->day) + " " + std::string(shortMonthName(d->month));
    // ISO order puts the month first: 5 March gives 03-05 here and 05/03 under Slash.
    case DateFormat::Iso: return two(d->month) + "-" + two(d->day);
    case DateFormat::Mdy: return std::string(shortMonthName(d->month)) + " " + std::to_string(d->day);
  }
  return std::string(date);
}

std::string formatMonthYear(std::string_view date, DateFormat format) {
  const auto d = parseIsoDate(date);
  if (!d) return std::string(date);
  if (format == DateFormat::Iso) return year(*d) + "-" + two(d->month);
  return std::string(monthName(d->month)) + " " + year(*d);
}

std::string formatDayMonthWords(std::string_view date) { return formatDayMonth(date, DateFormat::Dmy); }

std::string formatShortMonthYear(std::string_view date) {
  const auto d = parseIsoDate(date);
  if (!d) return std::string(date);
  return std::string(shortMonthName(d->month)) + " " + year(*d);
}

std::string formatYearMonth(std::string_view date) {
  const auto d = parseIsoDate(date);
  // A full date is needed, so "2024-09" ends here as well.
  if (!d) return "";
  return year(*d) + "-" + two(d->month);
}

}  // namespace tolvar
