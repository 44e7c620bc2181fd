/*
 * Does calendar arithmetic on plain year, month and day numbers; only todayLocal consults a time
 * zone. Text enters through parseIsoDate, daysFromCivil turns the parts into a count of days from
 * 1970-01-01, and civilFromDays with isoDate leads back to text, so day differences are integer
 * subtraction. The financial year functions start from a leading YYYY-MM, while parseTypedDate and
 * maskTypedDate deal with what a user types into a field.
 */
#include "planning/dates.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/js_text.hpp"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The web view's own idea of the local date: JavaScript's Date knows the
// zone (and its daylight saving) the page runs in; this toolchain's
// localtime_r reads only the low 32 bits of the seconds.
EM_JS(double, tolvar_local_ymd, (double ms), {
  const d = new Date(ms);
  return d.getFullYear() * 10000 + (d.getMonth() + 1) * 100 + d.getDate();
});
#endif

namespace tolvar {

namespace {

constexpr double kMsPerDay = 86400000.0;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length is tested first, so a short text gives false instead of a read past its end.
bool digitsAt(std::string_view s, size_t from, size_t count) {
  if (s.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i)
    if (!isDigit(s[i])) return false;
  return true;
}

// Checks nothing itself: the caller must already know that these characters exist and are digits,
// as hasYearMonth establishes.
int numberAt(std::string_view s, size_t from, size_t count) {
  int n = 0;
  for (size_t i = from; i < from + count; ++i) n = n * 10 + (s[i] - '0');
  return n;
}

// C++ division cuts towards zero, while this rounds down: -1 by 12 gives -1, leaving remainder 11.
// Negative years and month counts depend on it.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The sign does not count towards the width, so -5 at width 2 gives -05.
void appendPadded(std::string& out, int64_t n, int width) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (n < 0) out.push_back('-');
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), '0');
  out += digits;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int64_t daysFromCivil(int64_t year, int month, int64_t day) {
  // Howard Hinnant's days_from_civil, for the first of the month; the day
  // is added on so that a day past the month's end rolls over.
  const int64_t y = year - (month <= 2 ? 1 : 0);
  // Splits off blocks of 400 years, each exactly 146097 days long. Rounding down keeps yoe within
  // 0 to 399 for negative years too.
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Months count from March as 0, which puts the leap day at the end of the shifted year, so no
  // leap test is needed. April gives (153 + 2) / 5 = 31, the days of March before it.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2024-01-01, y is 2023, era 5,
  // yoe 23 and doy 306, so doe is 8395 + 5 + 306 = 8706 and the result 730485 + 8706 - 719468 =
  // 19723.
  return era * 146097 + doe - 719468 + (day - 1);
}

CivilDate civilFromDays(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of a
  // block: for doe 146096 it gives 145999 / 365 = 399, where 146000 would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Undoes the March-based month formula. On 29 February doy is 365, so mp is 1827 / 153 = 11, the
  // day 365 - 337 + 1 = 29 and the month 2.
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), m, d};
}

std::string isoDate(int64_t year, int month, int day) {
  std::string out;
  out.reserve(10);
  if (year >= 0 && year <= 9999) {
    appendPadded(out, year, 4);
  } else {  // the expanded years of Date.prototype.toISOString
    out.push_back(year < 0 ? '-' : '+');
    appendPadded(out, year < 0 ? -year : year, 6);
  }
  out.push_back('-');
  appendPadded(out, month, 2);
  out.push_back('-');
  appendPadded(out, day, 2);
  return out;
}

std::string isoDate(const CivilDate& date) { return isoDate(date.year, date.month, date.day); }

std::string todayLocal(double nowMs) {
  if (!std::isfinite(nowMs) || std::fabs(nowMs) > kMaxInstantMs) return "";
#ifdef __EMSCRIPTEN__
  // The date arrives packed in one number: 20240406 splits into 2024, 4 and 6.
  const auto ymd = static_cast<int64_t>(tolvar_local_ymd(nowMs));
  return isoDate(ymd / 10000, static_cast<int>(ymd / 100 % 100), static_cast<int>(ymd % 100));
#else
  // Rounding down keeps -1 ms in second -1, on 31 December 1969; a plain cast would give second 0,
  // the next day.
  const auto seconds = static_cast<time_t>(std::floor(nowMs / 1000));
  std::tm local{};
  tzset();  // localtime_r need not read TZ itself
  if (!localtime_r(&seconds, &local)) return "";
  // tm_year counts from 1900 and tm_mon from 0.
  return isoDate(int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday);
#endif
}

std::string todayAtOffset(double nowMs, double utcOffsetMinutes) {
  const double shifted = nowMs + utcOffsetMinutes * 60000.0;
  // Tested after the shift, because the offset can carry an instant near the limit out of range.
  if (!std::isfinite(shifted) || std::fabs(shifted) > kMaxInstantMs) return "";
  return dateOfDay(static_cast<int64_t>(std::floor(shifted / kMsPerDay)));
}

bool isValidCalendarDate(int64_t year, int64_t month, int64_t day) {
  if (year < 1900 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  return day <= daysInMonth(year, month);
}

std::optional<CivilDate> parseIsoDate(std::string_view text) {
  // Stored dates have nothing to trim; only other texts pay for the trim.
  const bool bare = text.size() == 10 && isDigit(text.front()) && isDigit(text.back());
  const std::string_view s = bare ? text : jsTrim(text);
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  unsigned digit[10];
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    // The subtraction is unsigned, so a character below '0' wraps to a huge value and the one test
    // against 9 catches both sides.
    digit[i] = static_cast<unsigned char>(s[i]) - unsigned{'0'};
    if (digit[i] > 9) return std::nullopt;
  }
  const int month = static_cast<int>(digit[5] * 10 + digit[6]);
  const int day = static_cast<int>(digit[8] * 10 + digit[9]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return CivilDate{static_cast<int>(digit[0] * 1000 + digit[1] * 100 + digit[2] * 10 + digit[3]), month, day};
}

std::optional<int64_t> dayNumber(std::string_view date) {
  // Not memoised: measured over 100,000 stored dates, parsing them again is
  // faster than a cache keyed by the text (about 35 ns against 45-80 ns).
  const auto d = parseIsoDate(date);
  if (!d) return std::nullopt;
  return daysFromCivil(d->year, d->month, d->day);
}

std::string dateOfDay(int64_t n) { return isoDate(civilFromDays(n)); }

std::string addMonthsClamped(std::string_view date, int64_t n) {
  const auto d = parseIsoDate(date);
  if (!d) return std::string(date);
  // Counts months with January as 0, then splits them again. 2024-01 with n = -25 gives 24288 - 25
  // = 24263, which is year 2021 and remainder 11, December.
  const int64_t total = int64_t{d->year} * 12 + (d->month - 1) + n;
  const int64_t year = floorDiv(total, 12);
  const int month = static_cast<int>(total - year * 12) + 1;
  return isoDate(year, month, std::min(d->day, daysInMonth(year, month)));
}

int daysInMonth(int64_t year, int64_t month) {
  // Carries a month outside 1 to 12 into the year, so month 13 of 2024 is January 2025 and month 0
  // is December 2023. This keeps the kDays index in range and makes the leap test use the right
  // year.
  const int64_t y = year + floorDiv(month - 1, 12);
  const auto m = static_cast<int>(month - 1 - floorDiv(month - 1, 12) * 12) + 1;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

bool hasYearMonth(std::string_view text) {
  return text.size() >= 7 && digitsAt(text, 0, 4) && text[4] == '-' && digitsAt(text, 5, 2);
}

std::optional<int> financialYearOf(std::string_view date) {
  if (!hasYearMonth(date)) return std::nullopt;
  const int year = numberAt(date, 0, 4);
  return numberAt(date, 5, 2) >= 7 ? year : year - 1;
}

bool inFinancialYear(std::string_view date, int64_t n) {
  const auto fy = financialYearOf(date);
  return fy && *fy == n;
}

std::string fyLabel(int64_t n) {
  std::string out = "FY " + std::to_string(n) + "-";
  // The second remainder keeps the value within 0 to 99 for negative years. For 2099 it is 2100 %
  // 100 = 0, written 00.
  appendPadded(out, ((n + 1) % 100 + 100) % 100, 2);
  return out;
}

std::optional<DateSpan> financialYearRange(std::string_view date, int64_t yearsBack) {
  const auto fy = financialYearOf(date);
  if (!fy) return std::nullopt;
  const int64_t m = *fy - yearsBack;
  return DateSpan{isoDate(m, 7, 1), isoDate(m + 1, 6, 30)};
}

std::optional<std::string> fyLabelOfRange(std::string_view from, std::string_view to) {
  if (!hasYearMonth(from)) return std::nullopt;
  const int n = numberAt(from, 0, 4);
  // Rebuilds the full financial year from the first year and compares whole texts, so one day off
  // or a trailing space gives nothing.
  if (from != isoDate(n, 7, 1) || to != isoDate(n + 1, 6, 30)) return std::nullopt;
  return fyLabel(n);
}

std::optional<std::string> parseTypedDate(std::string_view text) {
  const std::string_view s = jsTrim(text);
  size_t i = 0;
  // Stops after maxDigits and leaves i on the next character. In 123/3/2024 the day takes 12 and
  // the separator then meets the 3 and fails.
  auto number = [&](size_t minDigits, size_t maxDigits, int& out) {
    size_t n = 0;
    out = 0;
    while (i < s.size() && n < maxDigits && isDigit(s[i])) out = out * 10 + (s[i++] - '0'), ++n;
    return n >= minDigits;
  };
  auto separator = [&] {
    if (i < s.size() && (s[i] == '/' || s[i] == '.' || s[i] == '-')) return ++i, true;
    return false;
  };
  int day = 0, month = 0, year = 0;
  // The order of this chain matters, since each step moves i. The final test refuses leftovers
  // such as the x in 5/3/2024x.
  if (!number(1, 2, day) || !separator() || !number(1, 2, month) || !separator() || !number(4, 4, year) ||
      i != s.size())
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || year < 1900 || year > 2200) return std::nullopt;
  if (day > daysInMonth(year, month)) return std::nullopt;
  return isoDate(year, month, day);
}

std::string toSlashDate(std::string_view date) {
  // Looks at the shape only and ignores what follows the tenth character, so a date with a time
  // attached still converts.
  if (!(date.size() >= 10 && digitsAt(date, 0, 4) && date[4] == '-' && digitsAt(date, 5, 2) && date[7] == '-' &&
        digitsAt(date, 8, 2)))
    return std::string(date);
  std::string out;
  out.reserve(10);
  out.append(date.substr(8, 2)).push_back('/');
  out.append(date.substr(5, 2)).push_back('/');
  out.append(date.substr(0, 4));
  return out;
}

std::string maskTypedDate(std::string_view text) {
  // A one-digit day or month already closed by a slash ("5/"): the user is
  // typing the short form, so keep their slashes.
  bool shortPart = false;
  const size_t lastSlash = text.rfind('/');
  if (lastSlash != std::string_view::npos) {
    size_t digits = 0;
    for (size_t i = 0; i <= lastSlash; ++i) {
      // At each slash, digits holds the count since the slash before it. In 05/3/2024 the second
      // slash finds one digit, so the typed slashes are kept.
      if (i == lastSlash || text[i] == '/') {
        if (digits == 1) shortPart = true;
        digits = 0;
      } else if (isDigit(text[i])) {
        ++digits;
      }
    }
  }
  std::string out;
  if (shortPart) {
    for (char c : text)
      if ((isDigit(c) || c == '/') && out.size() < 10) out.push_back(c);
    return out;
  }
  std::string digits;
  for (char c : text)
    if (isDigit(c) && digits.size() < 8) digits.push_back(c);
  // Typed slashes are dropped and put back by position. One appears only when a digit follows it:
  // 053 gives 05/3, but 12/ gives 12.
  if (digits.size() <= 2) return digits;
  out = digits.substr(0, 2) + "/" + digits.substr(2, 2);
  if (digits.size() > 4) out += "/" + digits.substr(4);
  return out;
}

}  // namespace tolvar
