/*
 * Checks the money formatters, roundings, bounds and JavaScript-style number reading against
 * expected results, mainly where a tie, a minus zero or a bound decides the outcome. In the table
 * suites one test body runs for each row, so a new case is a new row. The last suite works a level
 * higher: it sends JSON arguments through call() by operation name, which covers argument reading,
 * defaults and error texts on top of the same functions.
 */
#include "planning/money.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ops.hpp"
#include "core/js_text.hpp"

namespace tolvar {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The name travels with the function pointer so that a failing row can say which formatter it
// called.
struct Formatter {
  const char* name;
  std::string (*fn)(double);
};

namespace F {
// These carry the names of MoneyFormat's values, plus PerHundred, which has no MoneyFormat of its
// own.
const Formatter Money{"formatMoney", formatMoney};
const Formatter MoneyWhole{"formatMoneyWhole", formatMoneyWhole};
const Formatter WholeNumber{"formatWholeNumber", formatWholeNumber};
const Formatter CompactMoney{"formatCompactMoney", formatCompactMoney};
const Formatter CompactNumber{"formatCompactNumber", formatCompactNumber};
const Formatter PerHundred{"formatPerHundred", formatPerHundred};
}  // namespace F

struct FormatCase {
  Formatter format;
  double value;
  const char* expected;
};

class MoneyFormatTest : public testing::TestWithParam<FormatCase> {};

// The value is printed beside the formatter's name on failure, because the expected text alone
// does not tell apart rows such as 0, -0.0 and -0.004, which share "0.00".
TEST_P(MoneyFormatTest, WritesTheValue) {
  const auto& c = GetParam();
  EXPECT_EQ(c.format.fn(c.value), c.expected) << c.format.name << "(" << c.value << ")";
}

// Many rows stand on the two sides of an edge, and both are needed to pin it: 999999999.99 is
// written in full while 1e9 turns into 1B, and 999499 stays 999K while 999500 becomes 1M.
// CompactMoney cuts where CompactNumber rounds, so 999990000000 is 999.9B but 99950 is 100K.
INSTANTIATE_TEST_SUITE_P(
    Table, MoneyFormatTest,
    testing::Values(
        // Two decimals, en-AU grouping, Intl's rounding of the shortest decimal.
        FormatCase{F::Money, 1234.5, "1,234.50"}, FormatCase{F::Money, -12, "-12.00"},
        FormatCase{F::Money, 0, "0.00"}, FormatCase{F::Money, -0.0, "0.00"},
        FormatCase{F::Money, -0.004, "0.00"}, FormatCase{F::Money, -0.005, "-0.01"},
        FormatCase{F::Money, 1.005, "1.01"}, FormatCase{F::Money, 2.675, "2.68"},
        FormatCase{F::Money, 1.00499999999999, "1.00"}, FormatCase{F::Money, 0.145, "0.15"},
        FormatCase{F::Money, 0.30000000000000004, "0.30"}, FormatCase{F::Money, 123456789.125, "123,456,789.13"},
        FormatCase{F::Money, 999.995, "1,000.00"}, FormatCase{F::Money, 5e-324, "0.00"},
        FormatCase{F::Money, 999999999.99, "999,999,999.99"}, FormatCase{F::Money, -999999999.99, "-999,999,999.99"},
        FormatCase{F::Money, 1e9, "1B"}, FormatCase{F::Money, 1990000000, "1.9B"},
        FormatCase{F::Money, 1e15, ">999T"}, FormatCase{F::Money, -1e15, "<-999T"},
        FormatCase{F::Money, kNaN, "\u2014"}, FormatCase{F::Money, kInf, "\u2014"},
        // Whole dollars, halves away from zero.
        FormatCase{F::MoneyWhole, 2.5, "3"}, FormatCase{F::MoneyWhole, -2.5, "-3"},
        FormatCase{F::MoneyWhole, -0.3, "0"}, FormatCase{F::MoneyWhole, 1234567.5, "1,234,568"},
        FormatCase{F::MoneyWhole, 2e9, "2B"}, FormatCase{F::MoneyWhole, -kInf, "\u2014"},
        // Whole numbers, halves up.
        FormatCase{F::WholeNumber, 2.5, "3"}, FormatCase{F::WholeNumber, -2.5, "-2"},
        FormatCase{F::WholeNumber, -0.5, "0"}, FormatCase{F::WholeNumber, 0.49999999999999994, "0"},
        FormatCase{F::WholeNumber, 999999999.4, "999,999,999"}, FormatCase{F::WholeNumber, 1e9, "1B"},
        // Compact: cut towards zero to one decimal.
        FormatCase{F::CompactMoney, 1990000000, "1.9B"}, FormatCase{F::CompactMoney, -2500000000, "-2.5B"},
        FormatCase{F::CompactMoney, 1e12, "1T"}, FormatCase{F::CompactMoney, 999990000000, "999.9B"},
        FormatCase{F::CompactMoney, 2300000000, "2.3B"}, FormatCase{F::CompactMoney, 999999999999999, "999.9T"},
        FormatCase{F::CompactMoney, 999999999999.99, "999.9B"}, FormatCase{F::Money, -999999999999.99, "-999.9B"},
        FormatCase{F::CompactMoney, 1e15, ">999T"}, FormatCase{F::CompactMoney, -1e15, "<-999T"},
        FormatCase{F::CompactMoney, 1500, "1.5K"}, FormatCase{F::CompactMoney, 12.5, "12.50"},
        // Short numbers for tight places.
        FormatCase{F::CompactNumber, 9999, "9,999"}, FormatCase{F::CompactNumber, 9999.4, "9,999"},
        FormatCase{F::CompactNumber, -0.4, "0"}, FormatCase{F::CompactNumber, 10000, "10K"},
        FormatCase{F::CompactNumber, 12345, "12.3K"}, FormatCase{F::CompactNumber, 99950, "100K"},
        FormatCase{F::CompactNumber, 999500, "1M"}, FormatCase{F::CompactNumber, 999499, "999K"},
        FormatCase{F::CompactNumber, -12345, "-12.3K"}, FormatCase{F::CompactNumber, 2.5e12, "2.5T"},
        FormatCase{F::CompactNumber, 999.5e12, ">999T"}, FormatCase{F::CompactNumber, -1e16, "<-999T"},
        // Per hundred dollars.
        FormatCase{F::PerHundred, 12.5, "$12.5"}, FormatCase{F::PerHundred, 1234, "$1,234.0"},
        FormatCase{F::PerHundred, 9999, "$9,999.0"}, FormatCase{F::PerHundred, 9999.01, ">$9,999"},
        FormatCase{F::PerHundred, -9999.01, "<-$9,999"}, FormatCase{F::PerHundred, -12.5, "-$12.5"},
        FormatCase{F::PerHundred, -0.04, "$0.0"}, FormatCase{F::PerHundred, 0.35, "$0.4"},
        FormatCase{F::PerHundred, kNaN, "\u2014"}));

using MF = MoneyFormat;

// `plus` matters just for results that are not negative at the format's precision; a row with a
// visible minus reads the same with or without it.
struct SignedCase {
  double value;
  bool plus;
  MoneyFormat format;
  const char* expected;
};

class SignedMoneyTest : public testing::TestWithParam<SignedCase> {};

TEST_P(SignedMoneyTest, DecidesTheSignAtTheFormatsPrecision) {
  const auto& c = GetParam();
  EXPECT_EQ(formatSignedMoney(c.value, c.plus, c.format), c.expected) << c.value;
}

// The same amount can take a different sign under another format: -0.3 has no minus in whole
// dollars, while -0.5 rounds away from zero and shows as -$1. NaN gives the dash with neither a
// dollar sign nor a plus, even when `plus` is asked for.
INSTANTIATE_TEST_SUITE_P(Table, SignedMoneyTest,
                         testing::Values(SignedCase{-12.5, false, MF::Money, "-$12.50"},
                                         SignedCase{12.5, false, MF::Money, "$12.50"},
                                         SignedCase{12.5, true, MF::Money, "+$12.50"},
                                         SignedCase{0, true, MF::Money, "+$0.00"},
                                         SignedCase{-0.004, true, MF::Money, "+$0.00"},
                                         SignedCase{-0.005, false, MF::Money, "-$0.01"},
                                         SignedCase{-0.3, false, MF::MoneyWhole, "$0"},
                                         SignedCase{-0.3, true, MF::MoneyWhole, "+$0"},
                                         SignedCase{-0.5, false, MF::MoneyWhole, "-$1"},
                                         SignedCase{-0.3, false, MF::WholeNumber, "$0"},
                                         SignedCase{-1234.56, false, MF::WholeNumber, "-$1,235"},
                                         SignedCase{-2500000000, false, MF::Money, "-$2.5B"},
                                         SignedCase{-0.4, false, MF::CompactNumber, "$0"},
                                         SignedCase{kNaN, true, MF::Money, "\u2014"}));

TEST(FormatShare, RoundsToAWholePercentWithinBounds) {
  EXPECT_EQ(formatShare(1, 4), "25%");
  EXPECT_EQ(formatShare(1, 3), "33%");
  EXPECT_EQ(formatShare(-1, 200), "0%");  // Math.round(-0.5) is minus zero, written 0
  // 99.99 / 1 x 100 is 9999, which lies on the bound and is still written as a figure; the ">"
  // form begins beyond it.
  EXPECT_EQ(formatShare(99.99, 1), "9999%");
  EXPECT_EQ(formatShare(200, 1), ">9999%");
  EXPECT_EQ(formatShare(-200, 1), "<-9999%");
  EXPECT_EQ(formatShare(1, 0), std::nullopt);
  EXPECT_EQ(formatShare(kNaN, 1), std::nullopt);
  // Dividing by infinity would give a finite 0, so this row shows that the inputs are checked as
  // well as the quotient.
  EXPECT_EQ(formatShare(1, kInf), std::nullopt);
  EXPECT_EQ(formatShare(1e308, 1e-308), std::nullopt);  // quotient overflows
}

TEST(FormatChangePercent, ShowsZeroWithAPlus) {
  EXPECT_EQ(formatChangePercent(12.34), "+12.3%");
  EXPECT_EQ(formatChangePercent(-4), "-4.0%");
  EXPECT_EQ(formatChangePercent(0), "+0.0%");
  EXPECT_EQ(formatChangePercent(-0.04), "+0.0%");
  EXPECT_EQ(formatChangePercent(-0.05), "-0.1%");  // -0.05 is -0.05000000000000000277
  // 0.25 is exact in binary, so this is a true tie at one decimal and goes away from zero.
  EXPECT_EQ(formatChangePercent(0.25), "+0.3%");
  // Percentages are not grouped: there is no comma after the 1, unlike in the money texts.
  EXPECT_EQ(formatChangePercent(1234.5), "+1234.5%");
  EXPECT_EQ(formatChangePercent(kInf), "\u2014");
}

TEST(FormatPlainAmount, WritesTwoDecimalsAsToFixed) {
  EXPECT_EQ(formatPlainAmount(1234.5), "1234.50");
  EXPECT_EQ(formatPlainAmount(-0.004), "0.00");
  EXPECT_EQ(formatPlainAmount(-12.345), "-12.35");  // exact value -12.3450000000000006395
  EXPECT_EQ(formatPlainAmount(1.005), "1.00");      // exact value 1.00499999999999989342
  EXPECT_EQ(formatPlainAmount(0.125), "0.13");      // an exact tie goes away from zero
  EXPECT_EQ(formatPlainAmount(1e21), "1e+21");
  // This is 2^52 + 1, a size at which doubles have no fraction left; the two decimals are still
  // written.
  EXPECT_EQ(formatPlainAmount(4503599627370497.0), "4503599627370497.00");
  EXPECT_EQ(formatPlainAmount(kNaN), "");
}

TEST(MaxAmount, IsWrittenInFullInMessages) {
  // Ties the constant text to the constant number, so changing one of them without the other fails
  // here.
  EXPECT_EQ(formatDecimal(MAX_AMOUNT, 2), MAX_AMOUNT_TEXT);
  EXPECT_EQ(formatMoney(MAX_AMOUNT), "1T");  // figures on screen stay compact
}

TEST(JsRound, MatchesMathRound) {
  // 0.49999999999999994 is the largest double below a half. Adding 0.5 and taking the floor would
  // give 1, because the sum itself rounds up to 1; comparing the fraction with 0.5 gives 0.
  const struct {
    double x, expected;
  } cases[] = {{2.5, 3}, {-2.5, -2}, {0.49999999999999994, 0}, {-0.5, -0.0}, {1.5, 2}, {-1.5, -1},
               {4503599627370497.0, 4503599627370497.0}, {-7.2, -7}, {7.7, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(jsRound(c.x), c.expected) << c.x;
    // The comparison above treats -0.0 and 0.0 as equal, so the sign bit has to be checked
    // separately. It matters for the -0.5 row, whose answer is minus zero.
    EXPECT_EQ(std::signbit(jsRound(c.x)), std::signbit(c.expected)) << c.x;
  }
  // Kept out of the table because NaN is not equal to itself, so an equality check would fail on a
  // correct answer.
  EXPECT_TRUE(std::isnan(jsRound(kNaN)));
}

TEST(Rounding, CentsAndBounds) {
  EXPECT_EQ(roundToCents(1.005), 1);  // 1.005 x 100 is 100.49999999999999
  EXPECT_EQ(roundToCents(2.675), 2.68);
  EXPECT_EQ(roundToCents(-1.235), -1.24);  // -1.235 x 100 is -123.50000000000001
  // The sign is dropped: amountCents gives a size, and callers that sum signed amounts put the
  // sign back themselves.
  EXPECT_EQ(amountCents(-19.99), 1999);
  EXPECT_EQ(amountCents(0.1 + 0.2), 30);
  // 0.1 + 0.2 is 0.30000000000000004, so whole cents are judged with room for binary noise;
  // 1.005001 below is too far from a cent to pass.
  EXPECT_TRUE(isWholeCents(0.1 + 0.2));
  EXPECT_TRUE(isWholeCents(1234.56));
  EXPECT_FALSE(isWholeCents(1.005001));
  EXPECT_FALSE(isWholeCents(kNaN));
  EXPECT_TRUE(isRecordableAmount(1e12));
  EXPECT_TRUE(isRecordableAmount(-1e12));
  // Doubles near 1e12 lie about 0.0001 apart, so the added cent survives and the value really is
  // above the limit.
  EXPECT_FALSE(isRecordableAmount(1e12 + 0.01));
  EXPECT_FALSE(isRecordableAmount(kInf));
  EXPECT_TRUE(inBounds(0));
  EXPECT_FALSE(inBounds(-0.01));
  // The upper bound is exclusive and the lower inclusive: 0 passes and 1e12 does not, though
  // isRecordableAmount accepts 1e12 itself.
  EXPECT_FALSE(inBounds(1e12));
  EXPECT_TRUE(inBounds(999999999.99, 1e9));
  EXPECT_FALSE(inBounds(1e9, 1e9));
  EXPECT_FALSE(inBounds(kNaN));
}

TEST(MoneyValue, ReadsLikeNumber) {
  EXPECT_EQ(moneyValue(Json(12.5)), 12.5);
  EXPECT_EQ(moneyValue(Json(" 12.5 ")), 12.5);
  // The no-break space in front and the newline behind are trimmed as JavaScript trims them, and
  // the exponent is read: -3 x 100.
  EXPECT_EQ(moneyValue(Json("\u00a0-3e2\n")), -300);
  EXPECT_EQ(moneyValue(Json(".5")), 0.5);
  EXPECT_EQ(moneyValue(Json("5.")), 5);
  EXPECT_EQ(moneyValue(Json("0x1F")), 31);
  EXPECT_EQ(moneyValue(Json("  ")), 0);  // Number("  ") is 0
  EXPECT_EQ(moneyValue(Json(true)), 1);
  EXPECT_EQ(moneyValue(Json()), std::nullopt);
  EXPECT_EQ(moneyValue(Json("")), std::nullopt);
  EXPECT_EQ(moneyValue(Json("1,234")), std::nullopt);
  EXPECT_EQ(moneyValue(Json("$5")), std::nullopt);
  // JavaScript's Number() allows no sign before a hexadecimal text, so this is unreadable although
  // "0x1F" is read.
  EXPECT_EQ(moneyValue(Json("-0x10")), std::nullopt);
  EXPECT_EQ(moneyValue(Json("Infinity")), std::nullopt);
  EXPECT_EQ(moneyValue(Json("1e")), std::nullopt);
  EXPECT_EQ(moneyValue(Json(".")), std::nullopt);
  // Here moneyValue parts from Number(), which would turn a one-element array into 1: an array
  // gives nothing.
  EXPECT_EQ(moneyValue(Json::arr({1})), std::nullopt);
  // jsNumberFromText does give infinities; moneyValue is the step that refuses them, as the
  // "Infinity" row above shows.
  EXPECT_TRUE(std::isinf(jsNumberFromText("-Infinity")));
  EXPECT_EQ(jsNumberFromText("0b101"), 5);
  EXPECT_EQ(jsNumberFromText("0o17"), 15);
}

// Both sides are JSON text and the answer is compared character by character, so the spelling of
// numbers and the wording of errors are part of what is checked.
struct OpCase {
  const char* op;
  const char* args;
  const char* answer;
};

class MoneyOpTest : public testing::TestWithParam<OpCase> {};

TEST_P(MoneyOpTest, Answers) {
  const auto& c = GetParam();
  EXPECT_EQ(call(c.op, c.args), c.answer) << c.op << " " << c.args;
}

// A missing value, null, "" and "abc" give the same dash, and numeric texts work wherever a number
// does. Options are stricter: a wrong `plus`, `format` or `upper` answers with an error instead of
// falling back to its default.
INSTANTIATE_TEST_SUITE_P(
    Table, MoneyOpTest,
    testing::Values(OpCase{"formatMoney", R"({"value":-0.004})", R"({"ok":"0.00"})"},
                    OpCase{"formatMoney", R"({"value":"1234.5"})", R"({"ok":"1,234.50"})"},
                    OpCase{"formatMoney", R"({"value":""})", R"({"ok":"—"})"},
                    OpCase{"formatMoney", R"({"value":null})", R"({"ok":"—"})"},
                    OpCase{"formatMoney", R"({})", R"({"ok":"—"})"},
                    OpCase{"formatMoney", R"({"value":"abc"})", R"({"ok":"—"})"},
                    OpCase{"formatSignedMoney", R"({"value":-0.3,"format":"formatMoneyWhole"})", R"({"ok":"$0"})"},
                    OpCase{"formatSignedMoney", R"({"value":0,"plus":true})", R"({"ok":"+$0.00"})"},
                    OpCase{"formatSignedMoney", R"({"value":"-12.5"})", R"({"ok":"-$12.50"})"},
                    OpCase{"formatSignedMoney", R"({"value":1,"format":"formatPerHundred"})",
                           R"({"error":"argument format must be one of formatMoney, formatMoneyWhole, )"
                           R"(formatWholeNumber, formatCompactMoney, formatCompactNumber"})"},
                    OpCase{"formatSignedMoney", R"({"value":1,"plus":"yes"})",
                           R"({"error":"argument plus must be a boolean"})"},
                    OpCase{"formatShare", R"({"part":1,"whole":0})", R"({"ok":null})"},
                    OpCase{"formatShare", R"({"part":"1","whole":4})", R"({"ok":"25%"})"},
                    OpCase{"formatShare", R"({"part":null,"whole":4})", R"({"ok":null})"},
                    OpCase{"formatChangePercent", R"({"value":-0.04})", R"({"ok":"+0.0%"})"},
                    OpCase{"formatPlainAmount", R"({"value":null})", R"({"ok":""})"},
                    OpCase{"roundToCents", R"({"value":2.675})", R"({"ok":2.68})"},
                    OpCase{"roundToCents", R"({"value":""})", R"({"ok":null})"},
                    OpCase{"isWholeCents", R"({"value":"0.3"})", R"({"ok":true})"},
                    OpCase{"isRecordableAmount", R"({"value":null})", R"({"ok":false})"},
                    OpCase{"inBounds", R"({"value":5e8,"upper":1e9})", R"({"ok":true})"},
                    OpCase{"inBounds", R"({"value":-1,"lower":-5})", R"({"ok":true})"},
                    OpCase{"inBounds", R"({"value":1,"upper":"x"})", R"({"error":"argument upper must be a number"})"}));

}  // namespace
}  // namespace tolvar
