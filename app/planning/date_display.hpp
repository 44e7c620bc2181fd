// How dates are written for the user: four display formats, the user's
// choice kept in the local preference store (the engine reads its copy from
// the device preferences), and the fixed forms some places always use.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

// The preference store key of the date display format.
inline constexpr std::string_view DATE_FORMAT_KEY = "tolvar_date_format";

enum class DateFormat { Slash, Dmy, Iso, Mdy };

struct DateFormatOption {
  DateFormat format;
  std::string_view id;
  std::string_view label;
  std::string_view hint;
};
// In the order they are offered: slash, dmy, iso, mdy.
extern const std::array<DateFormatOption, 4> DATE_FORMATS;

std::optional<DateFormat> dateFormatNamed(std::string_view id);
std::string_view dateFormatId(DateFormat format);

// The English month name (1 to 12) and its first three letters.
std::string_view monthName(int month);
std::string_view shortMonthName(int month);

// The stored preference when it is one of the four, else slash.
DateFormat readDateFormat();
// Stores the id (an unknown id stores "slash") in the device preferences and
// returns what was stored; the shell writes it to its store.
std::string_view saveDateFormat(std::string_view id);

// Each takes a YYYY-MM-DD text; an unparseable text comes back unchanged,
// except formatYearMonth, which gives "" for it.
std::string formatDate(std::string_view date);  // in the stored format
std::string formatDateAs(std::string_view date, DateFormat format);
std::string formatDayMonth(std::string_view date, DateFormat format);
std::string formatMonthYear(std::string_view date, DateFormat format);
std::string formatDayMonthWords(std::string_view date);   // 5 Mar
std::string formatShortMonthYear(std::string_view date);  // Mar 2024
std::string formatYearMonth(std::string_view date);       // 2024-03

}  // namespace tolvar
