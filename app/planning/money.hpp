// Money: rounding, bounds and the texts every view writes amounts in, so two
// screens never disagree about a figure.
//
// Amounts are doubles of dollars. Figures are rounded as the view's
// JavaScript rounds them: `jsRound` is Math.round; en-AU grouped texts round
// as Intl.NumberFormat("en-AU") does (the shortest decimal that reads back as
// the double, halves away from zero, so 1.005 shows as 1.01); plain texts for
// files round as Number.prototype.toFixed does (the exact binary value, so
// 1.005 is written 1.00). No formatter ever shows a minus zero.
#pragma once

#include <cmath>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

// The largest amount that can be recorded: one trillion dollars.
inline constexpr double MAX_AMOUNT = 1e12;
// MAX_AMOUNT as messages write it (en-AU grouping, two decimals).
inline constexpr std::string_view MAX_AMOUNT_TEXT = "1,000,000,000,000.00";
// What a formatter shows for a missing or non-numeric value (an em dash).
inline constexpr std::string_view NO_VALUE = "\u2014";

// Math.round: the nearest whole number, halves towards plus infinity.
inline double jsRound(double x) {
  if (!std::isfinite(x) || std::fabs(x) >= 4503599627370496.0) return x;  // 2^52: already whole
  const double f = std::floor(x);
  const double r = (x - f >= 0.5) ? f + 1 : f;
  return (r == 0 && std::signbit(x)) ? -0.0 : r;
}

// Number.prototype.toFixed(decimals) for 0 <= decimals <= 20: the exact
// value of the double rounded half away from zero; exponent form from 1e21.
std::string jsToFixed(double x, int decimals);

// Intl.NumberFormat("en-AU") with exactly `decimals` fraction digits,
// grouped in thousands when `group`: 1,234.50. Minus zero is written 0.
std::string formatDecimal(double x, int decimals, bool group = true);

// The value a money operation is handed (a number, a numeric text, null or
// empty text) read as JavaScript's Number() reads it; nothing for null, empty
// text or a value that is not a finite number.
std::optional<double> moneyValue(const Json& value);

// The whole cents of an amount's size, round(|amount| x 100): totals that
// must not drift are summed in these and divided by 100 at the end.
inline int64_t amountCents(double amount) { return static_cast<int64_t>(jsRound(std::fabs(amount) * 100)); }

// The money formatters a caller can choose for `formatSignedMoney`.
enum class MoneyFormat { Money, MoneyWhole, WholeNumber, CompactMoney, CompactNumber };
// The operation name of a format ("formatMoney"...), and back.
std::string_view moneyFormatName(MoneyFormat format);
std::optional<MoneyFormat> moneyFormatNamed(std::string_view name);

// Each gives NO_VALUE for a value that is not finite.
std::string formatMoney(double value);          // 1,234.50; compact from 1e9
std::string formatMoneyWhole(double value);     // 1,235 (halves away from zero); compact from 1e9
std::string formatWholeNumber(double value);    // 1,235 (halves up); compact from 1e9
std::string formatCompactMoney(double value);   // 1.9B, cut towards zero; ">999T"
std::string formatCompactNumber(double value);  // 9,999; 12.3K; 100K; 1M
std::string formatPerHundred(double value);     // $12.5; ">$9,999"; "<-$9,999"
std::string formatWith(MoneyFormat format, double value);

// "-$12.50", "$12.50", "+$12.50" (with `plus`): the sign is decided at the
// precision of `format`, so an amount that shows as zero never has a minus.
std::string formatSignedMoney(double value, bool plus = false, MoneyFormat format = MoneyFormat::Money);

// round(part / whole x 100) and "%"; ">9999%" / "<-9999%" past the bounds;
// nothing when an input is not finite, whole is 0 or the quotient not finite.
std::optional<std::string> formatShare(double part, double whole);

// "+12.3%", "-4.0%", "+0.0%" (a value that shows as zero takes the plus);
// NO_VALUE when not finite.
std::string formatChangePercent(double value);

// Two decimals without grouping, for files: 1234.50; "" when not finite.
std::string formatPlainAmount(double value);

double roundToCents(double value);
bool isWholeCents(double value);
bool isRecordableAmount(double value);
bool inBounds(double value, double upper = MAX_AMOUNT, double lower = 0);

}  // namespace tolvar
