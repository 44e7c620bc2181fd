#include "planning/money.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/js_text.hpp"

namespace tolvar {

namespace {

using u128 = unsigned __int128;

std::string digitsOf(u128 v) {
  if (v <= UINT64_MAX) return std::to_string(static_cast<uint64_t>(v));
  char buf[48];
  int i = sizeof buf;
  while (v > 0) {
    buf[--i] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  return std::string(buf + i, sizeof buf - i);
}

// The digits of a whole double (|x| < 2^1024), exactly.
std::string wholeDigits(double ax) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", ax);
  return buf;
}

// Adds one to a decimal digit string.
void increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// The common case of both roundings below: when ax x 10^decimals is not
// within a few units in the last place of a half, the exact value, its
// shortest decimal and the rounded product all round to the same whole
// number (each lies within 1.5 units of the product), so the product decides.
// Near a half, the careful paths decide.
bool quickScaled(double ax, int decimals, std::string& out) {
  static constexpr double kScale[] = {1, 10, 100, 1000};
  if (decimals > 3) return false;
  const double y = ax * kScale[decimals];
  if (!(y < 4503599627370496.0)) return false;  // 2^52
  const double f = std::floor(y);
  const double frac = y - f;  // exact
  const double ulp = std::nextafter(y, INFINITY) - y;
  if (std::fabs(frac - 0.5) <= 8 * ulp) return false;
  out = digitsOf(static_cast<u128>(frac > 0.5 ? f + 1 : f));
  return true;
}

// |x| x 10^decimals rounded half away from zero, computed on the exact
// binary value of the double (toFixed's rounding). ax >= 0, finite.
std::string exactScaled(double ax, int decimals) {
  if (ax == 0) return "0";
  if (std::string quick; quickScaled(ax, decimals, quick)) return quick;
  int e = 0;
  const double f = std::frexp(ax, &e);  // ax = f x 2^e, 0.5 <= f < 1
  const auto m = static_cast<uint64_t>(std::ldexp(f, 53));
  const int exp2 = e - 53;  // ax = m x 2^exp2 exactly
  if (exp2 >= 0) return wholeDigits(ax) + std::string(static_cast<size_t>(decimals), '0');
  u128 n = m;
  for (int i = 0; i < decimals; ++i) n *= 10;  // < 2^53 x 10^20 < 2^120
  const int k = -exp2;
  if (k >= 121) return "0";  // n < 2^120 <= half of 2^k
  u128 q = n >> k;
  const u128 rest = n & ((u128(1) << k) - 1);
  if (rest >= (u128(1) << (k - 1))) ++q;
  return digitsOf(q);
}

// |x| x 10^decimals as Intl.NumberFormat rounds it: the shortest decimal that
// reads back as the double, rounded half away from zero. ax > 0, finite.
std::string shortestScaled(double ax, int decimals) {
  if (ax == 0) return "0";
  if (std::string quick; quickScaled(ax, decimals, quick)) return quick;
  // With 15 significant digits or fewer, the correctly rounded 15-digit text
  // is the shortest once its trailing zeros are dropped; otherwise 16 or 17.
  char buf[40];
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, ax);
    if (std::strtod(buf, nullptr) == ax) break;
  }
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits.push_back(*p);
  const int point = std::atoi(p + 1) + 1;  // ax = 0.digits x 10^point
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int keep = point + decimals;  // digits left of the rounding place
  const int k = static_cast<int>(digits.size());
  if (keep < 0) return "0";
  if (keep == 0) return digits[0] >= '5' ? "1" : "0";
  if (keep >= k) return digits + std::string(static_cast<size_t>(keep - k), '0');
  const bool up = digits[static_cast<size_t>(keep)] >= '5';
  digits.resize(static_cast<size_t>(keep));
  if (up) increment(digits);
  return digits;
}

std::string grouped(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Writes a scaled digit string with `decimals` fraction digits.
std::string placePoint(std::string scaled, int decimals, bool group) {
  const auto d = static_cast<size_t>(decimals);
  if (scaled.size() < d + 1) scaled.insert(0, d + 1 - scaled.size(), '0');
  const std::string_view all(scaled);
  const std::string_view whole = all.substr(0, all.size() - d);
  std::string out = group ? grouped(whole) : std::string(whole);
  if (d > 0) {
    out.push_back('.');
    out.append(all.substr(all.size() - d));
  }
  return out;
}

// A sign and the text of |value|, where a text that shows as zero (no digit
// 1 to 9) never takes the minus.
bool showsZero(std::string_view text) { return text.find_first_of("123456789") == std::string_view::npos; }

std::string signed_(double value, std::string body) {
  if (value < 0 && !showsZero(body)) body.insert(body.begin(), '-');
  return body;
}

std::string wholeGrouped(double rounded) {
  const double a = std::fabs(rounded);
  return grouped(wholeDigits(a));
}

constexpr std::array<std::pair<double, char>, 4> kUnitsLargestFirst{
    {{1e12, 'T'}, {1e9, 'B'}, {1e6, 'M'}, {1e3, 'K'}}};

std::string beyondLargestUnit(double value) { return value > 0 ? ">999T" : "<-999T"; }

// A tenths count written with one decimal, a trailing ".0" dropped.
std::string tenths(int64_t k) {
  std::string out = k < 0 ? "-" : "";
  const int64_t a = k < 0 ? -k : k;
  out += std::to_string(a / 10);
  if (a % 10 != 0) {
    out.push_back('.');
    out.push_back(static_cast<char>('0' + a % 10));
  }
  return out;
}

}  // namespace


std::string jsToFixed(double x, int decimals) {
  if (std::isnan(x)) return "NaN";
  if (std::fabs(x) >= 1e21) return jsNumberToString(x);
  std::string body = placePoint(exactScaled(std::fabs(x), decimals), decimals, false);
  return x < 0 ? "-" + body : body;
}

std::string formatDecimal(double x, int decimals, bool group) {
  if (!std::isfinite(x)) return std::string(NO_VALUE);
  return signed_(x, placePoint(shortestScaled(std::fabs(x), decimals), decimals, group));
}

std::optional<double> moneyValue(const Json& value) {
  if (value.isNull()) return std::nullopt;
  if (value.isString() && value.asString().empty()) return std::nullopt;
  const double n = jsNumberOf(value);
  if (!std::isfinite(n)) return std::nullopt;
  return n;
}


std::string_view moneyFormatName(MoneyFormat format) {
  switch (format) {
    case MoneyFormat::Money: return "formatMoney";
    case MoneyFormat::MoneyWhole: return "formatMoneyWhole";
    case MoneyFormat::WholeNumber: return "formatWholeNumber";
    case MoneyFormat::CompactMoney: return "formatCompactMoney";
    case MoneyFormat::CompactNumber: return "formatCompactNumber";
  }
  return "formatMoney";
}

std::optional<MoneyFormat> moneyFormatNamed(std::string_view name) {
  for (auto f : {MoneyFormat::Money, MoneyFormat::MoneyWhole, MoneyFormat::WholeNumber, MoneyFormat::CompactMoney,
                 MoneyFormat::CompactNumber})
    if (moneyFormatName(f) == name) return f;
  return std::nullopt;
}

std::string formatMoney(double value) {
  if (!std::isfinite(value)) return std::string(NO_VALUE);
  if (std::fabs(value) >= 1e9) return formatCompactMoney(value);
  return formatDecimal(value, 2);
}

std::string formatMoneyWhole(double value) {
  if (!std::isfinite(value)) return std::string(NO_VALUE);
  if (std::fabs(value) >= 1e9) return formatCompactMoney(value);
  return formatDecimal(value, 0);
}

std::string formatWholeNumber(double value) {
  if (!std::isfinite(value)) return std::string(NO_VALUE);
  if (std::fabs(value) >= 1e9) return formatCompactMoney(value);
  const double r = jsRound(value);
  return signed_(r, wholeGrouped(r));
}

std::string formatCompactMoney(double value) {
  if (!std::isfinite(value)) return std::string(NO_VALUE);
  const double a = std::fabs(value);
  for (const auto& [unit, letter] : kUnitsLargestFirst) {
    if (unit > a) continue;
    const double q = value / unit;
    if (std::fabs(q) >= 1000) return beyondLargestUnit(value);
    // Cut, not rounded: 1,990,000,000 is 1.9B. The nudge absorbs quotients
    // such as 2.3 held as 2.2999999999999998.
    // The nudge must not carry a quotient just under 1000 up to "1000": a
    // cut figure stays below the next unit (999,999,999,999 is 999.9B).
    const double nudged = q + (q > 0 ? 1e-9 : -1e-9);
    const auto k = static_cast<int64_t>(std::trunc(nudged * 10));
    return tenths(std::clamp<int64_t>(k, -9999, 9999)) + letter;
  }
  // Below a thousand there is nothing to shorten.
  return formatDecimal(value, 2);
}

std::string formatCompactNumber(double value) {
  if (!std::isfinite(value)) return std::string(NO_VALUE);
  if (std::fabs(value) < 10000) {
    const double r = jsRound(value);
    return signed_(r, wholeGrouped(r));
  }
  for (auto it = kUnitsLargestFirst.rbegin(); it != kUnitsLargestFirst.rend(); ++it) {
    const double q = value / it->first;
    if (std::fabs(q) >= 999.5) continue;
    if (std::fabs(q) >= 99.5) return std::to_string(static_cast<int64_t>(jsRound(q))) + it->second;
    return tenths(static_cast<int64_t>(jsRound(q * 10))) + it->second;
  }
  return beyondLargestUnit(value);
}

std::string formatPerHundred(double value) {
  if (!std::isfinite(value)) return std::string(NO_VALUE);
  if (value > 9999) return ">$9,999";
  if (value < -9999) return "<-$9,999";
  // The minus goes before the dollar sign, as with the lower bound.
  const std::string body = placePoint(shortestScaled(std::fabs(value), 1), 1, true);
  return (value < 0 && !showsZero(body) ? "-$" : "$") + body;
}

std::string formatWith(MoneyFormat format, double value) {
  switch (format) {
    case MoneyFormat::Money: return formatMoney(value);
    case MoneyFormat::MoneyWhole: return formatMoneyWhole(value);
    case MoneyFormat::WholeNumber: return formatWholeNumber(value);
    case MoneyFormat::CompactMoney: return formatCompactMoney(value);
    case MoneyFormat::CompactNumber: return formatCompactNumber(value);
  }
  return formatMoney(value);
}

std::string formatSignedMoney(double value, bool plus, MoneyFormat format) {
  if (!std::isfinite(value)) return formatWith(format, value);
  const std::string body = formatWith(format, std::fabs(value));
  // Negative only when the chosen format shows a non-zero amount: in whole
  // dollars -0.30 is "$0", not "-$0".
  const bool negative = value < 0 && !showsZero(body);
  return (negative ? "-$" : plus ? "+$" : "$") + body;
}

std::optional<std::string> formatShare(double part, double whole) {
  if (!std::isfinite(part) || !std::isfinite(whole) || whole == 0) return std::nullopt;
  const double q = part / whole;
  if (!std::isfinite(q)) return std::nullopt;
  const double r = jsRound(q * 100);
  if (r > 9999) return ">9999%";
  if (r < -9999) return "<-9999%";
  return jsNumberToString(r) + "%";
}

std::string formatChangePercent(double value) {
  if (!std::isfinite(value)) return std::string(NO_VALUE);
  const std::string body = jsToFixed(std::fabs(value), 1);
  // A change that shows as 0.0 is no change: "+0.0%", never "-0.0%".
  const bool negative = value < 0 && !showsZero(body);
  return (negative ? "-" : "+") + body + "%";
}

std::string formatPlainAmount(double value) {
  if (!std::isfinite(value)) return "";
  if (std::fabs(value) >= 1e21) return jsNumberToString(value);
  return signed_(value, jsToFixed(std::fabs(value), 2));
}

double roundToCents(double value) { return jsRound(value * 100) / 100; }

bool isWholeCents(double value) {
  if (!std::isfinite(value)) return false;
  const double c = value * 100;
  return std::fabs(c - jsRound(c)) < 1e-6;
}

bool isRecordableAmount(double value) { return std::isfinite(value) && std::fabs(value) <= MAX_AMOUNT; }

bool inBounds(double value, double upper, double lower) {
  return std::isfinite(value) && lower <= value && value < upper;
}

}  // namespace tolvar
