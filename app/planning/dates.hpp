// Calendar dates: held as YYYY-MM-DD text (no time, no zone), compared as
// text, counted in day numbers from civil-date arithmetic so differences are
// exact day counts whatever the zone and its daylight saving. Also the
// Australian financial year (1 July to 30 June, named by the year it starts)
// and the typed DD/MM/YYYY field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar {

struct CivilDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  bool operator==(const CivilDate&) const = default;
};

// Days from 1970-01-01 to the date (proleptic Gregorian); the day may run
// past the month's end and rolls over (2024-02-31 is 2 March 2024).
int64_t daysFromCivil(int64_t year, int month, int64_t day);
CivilDate civilFromDays(int64_t days);

// YYYY-MM-DD, the year zero-padded to four digits.
std::string isoDate(int64_t year, int month, int day);
std::string isoDate(const CivilDate& date);

// The local calendar date of an instant (milliseconds since 1970 UTC), in
// the machine's time zone: the process's TZ natively, the JavaScript host's
// zone in WebAssembly. With `utcOffsetMinutes` the date at that fixed offset
// from UTC instead (what the shell passes when it knows better).
std::string todayLocal(double nowMs);
std::string todayAtOffset(double nowMs, double utcOffsetMinutes);

bool isValidCalendarDate(int64_t year, int64_t month, int64_t day);
// Exactly YYYY-MM-DD after trimming, month 1 to 12, day 1 to 31 (day 31 is
// accepted in every month).
std::optional<CivilDate> parseIsoDate(std::string_view text);
std::optional<int64_t> dayNumber(std::string_view date);
std::string dateOfDay(int64_t n);
// The date n months on, the day cut to the target month's last day; an
// unparseable date comes back unchanged.
std::string addMonthsClamped(std::string_view date, int64_t n);
int daysInMonth(int64_t year, int64_t month);

// The text begins with four digits, a dash and two digits (YYYY-MM...).
bool hasYearMonth(std::string_view text);
std::optional<int> financialYearOf(std::string_view date);
bool inFinancialYear(std::string_view date, int64_t n);
std::string fyLabel(int64_t n);  // "FY 2024-25"
struct DateSpan {
  std::string from;
  std::string to;
};
std::optional<DateSpan> financialYearRange(std::string_view date, int64_t yearsBack = 0);
std::optional<std::string> fyLabelOfRange(std::string_view from, std::string_view to);

// A typed day, month and year (5/3/2024, 05.03.2024, 5-3-2024) as
// YYYY-MM-DD, years 1900 to 2200; nothing when it is not a real date.
std::optional<std::string> parseTypedDate(std::string_view text);
std::string toSlashDate(std::string_view date);
// The as-you-type form of a DD/MM/YYYY field.
std::string maskTypedDate(std::string_view text);

}  // namespace tolvar
