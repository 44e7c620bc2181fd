/*
 * Turns a typed day, month and year into YYYY-MM-DD by walking once through the trimmed text, and
 * gives nothing unless the whole of it is one real calendar day.
 */
#include "transactions/money_text.hpp"

#include <cmath>
#include <cstdio>

#include "transactions/js_text.hpp"

namespace tolvar {

std::optional<std::string> readTypedDate(std::string_view input) {
  const std::string s = trimText(input);
  size_t i = 0;
  auto digits = [&](size_t min, size_t max, int& value) {
    size_t start = i;
    value = 0;
    while (i < s.size() && i - start < max && s[i] >= '0' && s[i] <= '9') value = value * 10 + (s[i++] - '0');
    // Also fails when another digit follows, so 123/4/2024 is not read as day 12.
    return i - start >= min && (i == s.size() || s[i] < '0' || s[i] > '9');
  };
  auto separator = [&] {
    if (i < s.size() && (s[i] == '/' || s[i] == '.' || s[i] == '-')) {
      ++i;
      return true;
    }
    return false;
  };
  int d, m, y;
  if (!digits(1, 2, d) || !separator() || !digits(1, 2, m) || !separator() || !digits(4, 4, y) || i != s.size())
    return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || y < 1900 || y > 2200) return std::nullopt;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // February gains a day only in leap years: 29/2/2024 passes, 29/2/2023 and 29/2/1900 do not.
  if (d > days[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return std::string(buf);
}

}  // namespace tolvar
