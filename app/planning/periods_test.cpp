/*
 * Checks the period rules twice over: first by calling the functions directly, then by sending
 * JSON arguments through the named operations and comparing the answer text. Most of the direct
 * checks are tables of inputs with the expected result beside them, looped over in one test. Today
 * is a fixed argument throughout, so results do not depend on the clock. The cases gather around
 * the edges: leap days, the turn of the financial year on 1 July, month ends, and dates before a
 * fortnight anchor.
 */
#include "planning/periods.hpp"

#include <gtest/gtest.h>

#include "core/ops.hpp"
#include "planning/dates.hpp"

namespace tolvar {
namespace {

using Range = std::optional<PeriodRange>;

// The rows that expect nullopt pin down how strict the id forms are: month numbers outside 1 to
// 12, too few or too many year digits, and capitals all mean all time. The two "fytd" rows sit on
// either side of 1 July; on the day itself the range is a single day.
TEST(PeriodRange, CoversEachKindOfId) {
  const struct {
    const char* id;
    const char* today;
    Range expected;
  } cases[] = {
      {"ytd", "2024-03-10", PeriodRange{"2024-01-01", "2024-03-10"}},
      {"fytd", "2024-03-10", PeriodRange{"2023-07-01", "2024-03-10"}},
      {"fytd", "2024-07-01", PeriodRange{"2024-07-01", "2024-07-01"}},
      {"fy2024", "2024-03-10", PeriodRange{"2024-07-01", "2025-06-30"}},
      {"y2023", "2024-03-10", PeriodRange{"2023-01-01", "2023-12-31"}},
      {"2024-02", "2024-03-10", PeriodRange{"2024-02-01", "2024-02-29"}},
      {"2023-02", "2024-03-10", PeriodRange{"2023-02-01", "2023-02-28"}},
      {"2024-12", "2024-03-10", PeriodRange{"2024-12-01", "2024-12-31"}},
      {"2024-13", "2024-03-10", std::nullopt},
      {"2024-00", "2024-03-10", std::nullopt},
      {"all", "2024-03-10", std::nullopt},
      {"", "2024-03-10", std::nullopt},
      {"fy24", "2024-03-10", std::nullopt},
      {"y20245", "2024-03-10", std::nullopt},
      {"YTD", "2024-03-10", std::nullopt},
  };
  // EXPECT_EQ lets the loop carry on after a failure, so the id is printed to show which row it
  // was.
  for (const auto& c : cases) EXPECT_EQ(periodRange(c.id, c.today), c.expected) << c.id;
}

// Takes one month through its life: running, on its last day, over, and not yet begun. Only the
// running month is cut at today; a future month keeps its full range.
TEST(PeriodRangeToDate, StopsAtToday) {
  EXPECT_EQ(periodRangeToDate("2024-03", "2024-03-10"), (PeriodRange{"2024-03-01", "2024-03-10"}));
  EXPECT_EQ(periodRangeToDate("2024-03", "2024-03-31"), (PeriodRange{"2024-03-01", "2024-03-31"}));
  EXPECT_EQ(periodRangeToDate("2024-03", "2024-04-02"), (PeriodRange{"2024-03-01", "2024-03-31"}));
  EXPECT_EQ(periodRangeToDate("2024-03", "2024-02-02"), (PeriodRange{"2024-03-01", "2024-03-31"}));
  EXPECT_EQ(periodRangeToDate("fy2023", "2024-01-15"), (PeriodRange{"2023-07-01", "2024-01-15"}));
}

TEST(PeriodFilter, AcceptsDatesInsideTheRange) {
  // Today is well past this year's end, so the range is the full 2023-07-01 to 2024-06-30. The
  // four dates are the two ends, which are accepted, and the days just outside them.
  const PeriodFilter fy = periodFilter("fy2023", "2025-01-01");
  EXPECT_TRUE(fy("2024-06-30"));
  EXPECT_TRUE(fy("2023-07-01"));
  EXPECT_FALSE(fy("2024-07-01"));
  EXPECT_FALSE(fy("2023-06-30"));
  EXPECT_FALSE(fy(""));
  const PeriodFilter month = periodFilter("2024-03", "2024-03-10");
  EXPECT_TRUE(month("2024-03-10"));
  EXPECT_FALSE(month("2024-03-11"));  // after today in the current month
  EXPECT_TRUE(month("2024-03-01"));
  EXPECT_FALSE(month("2024-02-29"));
  // With no range the filter does not look at the form of the date, so "anything" passes and only
  // the empty string is refused.
  const PeriodFilter all = periodFilter("all", "2024-03-10");
  EXPECT_TRUE(all("1999-01-01"));
  EXPECT_TRUE(all("anything"));
  EXPECT_FALSE(all(""));
}

// The month rows cover the clamp at the end of the earlier month. March 2024 seen from May has run
// 31 days, but February stops at the 29th, while February seen from June has run 29 days and so
// ends on 29 January, not the 31st. A month still to come, such as May seen from 1 April, is
// measured by its full length.
TEST(ComparisonPeriod, ComparesWithTheEarlierPeriod) {
  using C = std::optional<ComparisonPeriod>;
  const struct {
    const char* id;
    const char* today;
    C expected;
  } cases[] = {
      {"ytd", "2024-03-10", ComparisonPeriod{"2023-01-01", "2023-03-10", "the same point last year"}},
      {"ytd", "2024-02-29", ComparisonPeriod{"2023-01-01", "2023-02-29", "the same point last year"}},
      {"fytd", "2024-03-10", ComparisonPeriod{"2022-07-01", "2023-03-10", "the same point last FY"}},
      {"fytd", "2024-08-10", ComparisonPeriod{"2023-07-01", "2023-08-10", "the same point last FY"}},
      {"fy2024", "2024-03-10", ComparisonPeriod{"2023-07-01", "2024-06-30", "last FY"}},
      {"y2024", "2024-03-10", ComparisonPeriod{"2023-01-01", "2023-12-31", "last year"}},
      {"2024-03", "2024-03-10", ComparisonPeriod{"2024-02-01", "2024-02-10", "last month"}},
      {"2024-03", "2024-03-01", ComparisonPeriod{"2024-02-01", "2024-02-01", "last month"}},
      {"2024-03", "2024-03-31", ComparisonPeriod{"2024-02-01", "2024-02-29", "last month"}},
      {"2024-03", "2024-05-01", ComparisonPeriod{"2024-02-01", "2024-02-29", "last month"}},
      {"2024-02", "2024-06-01", ComparisonPeriod{"2024-01-01", "2024-01-29", "last month"}},
      {"2024-01", "2024-01-31", ComparisonPeriod{"2023-12-01", "2023-12-31", "last month"}},
      {"2024-05", "2024-04-01", ComparisonPeriod{"2024-04-01", "2024-04-30", "last month"}},
      // Across Sydney's daylight-saving day: still whole days.
      {"2024-04", "2024-04-08", ComparisonPeriod{"2024-03-01", "2024-03-08", "last month"}},
      {"2024-10", "2024-10-06", ComparisonPeriod{"2024-09-01", "2024-09-06", "last month"}},
      {"2024-13", "2024-03-10", std::nullopt},
      {"all", "2024-03-10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(comparisonPeriod(c.id, c.today), c.expected) << c.id << " " << c.today;
}

// The so-far column differs from the label only for "ytd" and "fytd", since the fixed periods
// ignore the tail. On 2024-03-10 the running financial year is the one that began in July 2023,
// hence "FY 2023-24".
TEST(PeriodLabel, NamesThePeriod) {
  const struct {
    const char* id;
    const char* label;
    const char* soFar;
    const char* phrase;
  } cases[] = {
      {"ytd", "2024 to date", "2024 so far", "this year"},
      {"fytd", "FY 2023-24 to date", "FY 2023-24 so far", "this FY so far"},
      {"fy2022", "FY 2022-23", "FY 2022-23", "that FY"},
      {"y2021", "2021", "2021", "that year"},
      {"2024-03", "March 2024", "March 2024", "that month"},
      {"2024-13", "All time", "All time", "overall"},
      {"all", "All time", "All time", "overall"},
      {"", "All time", "All time", "overall"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(periodLabel(c.id, "2024-03-10"), c.label) << c.id;
    EXPECT_EQ(periodLabelSoFar(c.id, "2024-03-10"), c.soFar) << c.id;
    EXPECT_EQ(periodPhrase(c.id), c.phrase) << c.id;
  }
}

// Reduces options to their values, so a test can compare the offered ids and their order without
// repeating the labels.
std::vector<std::string> values(const std::vector<PeriodOption>& options) {
  std::vector<std::string> out;
  for (const auto& o : options) out.push_back(o.value);
  return out;
}

using Strings = std::vector<std::string>;

// The malformed entries show the two levels of checking: "bad" and the empty string are dropped
// altogether, while 2024-13-01 adds to the years but not to the months.
TEST(PeriodOptions, OffersTheYearsAndMonthsThatOccur) {
  const std::vector<std::string_view> dates{"2024-03-05", "2023-08-01", "2024-01-20", "2022-12-31",
                                            "2024-03-09", "bad",        "",           "2024-13-01"};
  const PeriodOptions o = periodOptions(dates, "2024-03-10", "2024-03");
  EXPECT_EQ(values(o.years), (Strings{"ytd", "y2024", "y2023", "y2022"}));
  EXPECT_EQ(o.years[0].label, "2024 to date");
  EXPECT_EQ(o.years[1].label, "2024");
  EXPECT_EQ(values(o.fys), (Strings{"fytd", "fy2024", "fy2023", "fy2022"}));  // 2024-13 counts as FY 2024
  EXPECT_EQ(o.fys[0].label, "FY 2023-24 to date");
  EXPECT_EQ(o.fys[2].label, "FY 2023-24");
  // March occurs twice in the dates but is offered once, and August and December are missing
  // because they belong to other years than the chosen 2024.
  EXPECT_EQ(o.months, (std::vector<PeriodOption>{{"01", "January"}, {"03", "March"}}));
}

// The rows are all from 2022 while today is in 2024, so any other year in a result comes from the
// current choice. The same dates are used again with each kind of choice.
TEST(PeriodOptions, TheCurrentChoiceIsAlwaysOffered) {
  const std::vector<std::string_view> dates{"2022-03-05", "2022-11-01"};
  PeriodOptions o = periodOptions(dates, "2024-03-10", "y2019");
  EXPECT_EQ(values(o.years), (Strings{"y2022", "y2019"}));  // no "ytd": nothing dated this year
  // March 2022 falls in the financial year that began in July 2021, so rows from one calendar year
  // give two financial years.
  EXPECT_EQ(values(o.fys), (Strings{"fy2022", "fy2021"}));
  EXPECT_TRUE(o.months.empty());
  // Choosing "ytd" brings back that entry alone; y2024 is still not listed, because no row is
  // dated in it.
  o = periodOptions(dates, "2024-03-10", "ytd");
  EXPECT_EQ(values(o.years), (Strings{"ytd", "y2022"}));
  o = periodOptions(dates, "2024-03-10", "fytd");
  EXPECT_EQ(values(o.fys), (Strings{"fytd", "fy2022", "fy2021"}));
  // Both months are offered although March 2022 lies before July 2022, since the month list goes
  // by the calendar year 2022.
  o = periodOptions(dates, "2024-03-10", "fy2022");
  EXPECT_EQ(o.months, (std::vector<PeriodOption>{{"03", "March"}, {"11", "November"}}));
  // A chosen month keeps its calendar year on offer, here y2020, even with no row in that year.
  o = periodOptions(dates, "2024-03-10", "2020-05");
  EXPECT_EQ(values(o.years), (Strings{"y2022", "y2020"}));
}

// With no rows at all, today supplies one year and one financial year. The months stay empty, as
// they come from rows alone.
TEST(PeriodOptions, WithoutDatesOffersThisYear) {
  const PeriodOptions o = periodOptions({}, "2024-08-10", "");
  EXPECT_EQ(values(o.years), (Strings{"ytd", "y2024"}));
  EXPECT_EQ(values(o.fys), (Strings{"fytd", "fy2024"}));
  EXPECT_EQ(o.fys[0].label, "FY 2024-25 to date");
  EXPECT_TRUE(o.months.empty());
}

// The fortnight rows step across the default anchor, 2024-01-07, in both directions, where
// rounding the wrong way would shift the window by 14 days. The anchor 2024-02-28 is a Wednesday
// and counts from Sunday 2024-02-25, so the next fortnight starts on 2024-03-10. The quarter rows
// take the first and last days around a boundary as well as days inside.
TEST(BudgetWindow, FindsTheCurrentWindow) {
  const struct {
    const char* period;
    const char* today;
    const char* anchor;
    PeriodRange expected;
  } cases[] = {
      {"week", "2024-03-13", "", {"2024-03-10", "2024-03-16"}},
      {"week", "2024-03-10", "", {"2024-03-10", "2024-03-16"}},
      {"week", "2024-03-09", "", {"2024-03-03", "2024-03-09"}},
      {"week", "2024-12-31", "", {"2024-12-29", "2025-01-04"}},
      {"unknown", "2024-03-13", "", {"2024-03-10", "2024-03-16"}},
      // The daylight-saving Sundays of 2024 start their weeks.
      {"week", "2024-04-07", "", {"2024-04-07", "2024-04-13"}},
      {"week", "2024-10-06", "", {"2024-10-06", "2024-10-12"}},
      {"fortnight", "2024-01-20", "", {"2024-01-07", "2024-01-20"}},
      {"fortnight", "2024-01-21", "", {"2024-01-21", "2024-02-03"}},
      {"fortnight", "2024-01-06", "", {"2023-12-24", "2024-01-06"}},
      {"fortnight", "2023-12-24", "", {"2023-12-24", "2024-01-06"}},
      {"fortnight", "2023-12-23", "", {"2023-12-10", "2023-12-23"}},
      {"fortnight", "2024-04-07", "", {"2024-03-31", "2024-04-13"}},
      {"fortnight", "2024-10-06", "", {"2024-09-29", "2024-10-12"}},
      {"fortnight", "2024-03-13", "2024-03-06", {"2024-03-03", "2024-03-16"}},  // anchored on its week's Sunday
      {"fortnight", "2024-03-13", "2024-02-28", {"2024-03-10", "2024-03-23"}},
      {"fortnight", "2024-01-20", "garbage", {"2024-01-07", "2024-01-20"}},
      {"month", "2024-02-10", "", {"2024-02-01", "2024-02-29"}},
      {"quarter", "2024-02-10", "", {"2024-01-01", "2024-03-31"}},
      {"quarter", "2024-06-30", "", {"2024-04-01", "2024-06-30"}},
      {"quarter", "2024-07-01", "", {"2024-07-01", "2024-09-30"}},
      {"quarter", "2024-11-30", "", {"2024-10-01", "2024-12-31"}},
      {"year", "2024-06-30", "", {"2023-07-01", "2024-06-30"}},
      {"year", "2024-07-01", "", {"2024-07-01", "2025-06-30"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(budgetWindow(c.period, c.today, c.anchor), c.expected) << c.period << " " << c.today << " " << c.anchor;
  // A Sunday is its own week start. The 1970 case gives a negative day number, and text that is
  // not a date gives nullopt.
  EXPECT_EQ(weekStart("2024-01-07"), "2024-01-07");
  EXPECT_EQ(weekStart("1970-01-01"), "1969-12-28");
  EXPECT_EQ(weekStart("x"), std::nullopt);
}

// Tests properties instead of fixed results: each window holds today, spans 14 days and lies a
// whole number of fortnights from the anchor.
TEST(BudgetWindow, ADateBeforeTheAnchorEndsByTheAnchorsEve) {
  // Runs from 2023-11-01 to 2023-12-30, so every day tried is before the anchor and the number of
  // fortnights is negative.
  for (int64_t day = 0; day < 60; ++day) {
    const std::string today = dateOfDay(*dayNumber("2023-11-01") + day);
    const PeriodRange w = budgetWindow("fortnight", today, "2024-01-07");
    EXPECT_LE(w.start, today);
    EXPECT_GE(w.end, today);
    // Both ends belong to the window, so 14 days differ by 13.
    EXPECT_EQ(*dayNumber(w.end) - *dayNumber(w.start), 13);
    // Comparing with 0 works on both sides of the anchor, because a negative multiple of 14 also
    // leaves remainder 0.
    EXPECT_EQ((*dayNumber(w.start) - *dayNumber("2024-01-07")) % 14, 0);
    if (today < "2024-01-07") {
      // A new fortnight starts on the anchor itself, so a window that begins earlier can reach no
      // further than the day before.
      EXPECT_LE(w.end, "2024-01-06") << today;
    }
  }
}

// The arguments are JSON text and the answer is the full reply, with the result under "ok" or a
// message under "error".
struct OpCase {
  const char* op;
  const char* args;
  const char* answer;
};

class PeriodOpTest : public testing::TestWithParam<OpCase> {};

// Replies are compared as text, so the order of the keys and the spacing in the expected answers
// matter too.
TEST_P(PeriodOpTest, Answers) {
  const auto& c = GetParam();
  EXPECT_EQ(call(c.op, c.args), c.answer) << c.op << " " << c.args;
}

// These rows check the argument handling and the JSON shape more than the date rules: null for all
// time, a missing today reported as an error, a null anchor treated like none, and a null or empty
// date in a list answered with false. The error row uses the raw string delimiter j because its
// message contains a closing bracket followed by a quote, which would end a plain raw string
// early.
INSTANTIATE_TEST_SUITE_P(
    Table, PeriodOpTest,
    testing::Values(
        OpCase{"periodRange", R"({"id":"2024-02","today":"2024-03-10"})",
               R"({"ok":{"start":"2024-02-01","end":"2024-02-29"}})"},
        OpCase{"periodRange", R"({"id":"2024-13","today":"2024-03-10"})", R"({"ok":null})"},
        OpCase{"periodRange", R"({"id":"ytd"})", R"j({"error":"argument today must be a date (YYYY-MM-DD)"})j"},
        OpCase{"periodRangeToDate", R"({"id":"2024-03","today":"2024-03-10"})",
               R"({"ok":{"start":"2024-03-01","end":"2024-03-10"}})"},
        OpCase{"periodFilter", R"({"id":"fy2023","today":"2025-01-01","date":"2024-06-30"})", R"({"ok":true})"},
        OpCase{"periodFilter", R"({"id":"fy2023","today":"2025-01-01","dates":["2024-06-30","2024-07-01",null,""]})",
               R"({"ok":[true,false,false,false]})"},
        OpCase{"comparisonPeriod", R"({"id":"2024-03","today":"2024-03-31"})",
               R"({"ok":{"start":"2024-02-01","end":"2024-02-29","label":"last month"}})"},
        OpCase{"periodLabel", R"({"id":"fytd","today":"2024-08-01"})", R"({"ok":"FY 2024-25 to date"})"},
        OpCase{"periodLabelSoFar", R"({"id":"ytd","today":"2024-08-01"})", R"({"ok":"2024 so far"})"},
        OpCase{"periodPhrase", R"({"id":"fy2020"})", R"({"ok":"that FY"})"},
        OpCase{"periodOptions", R"({"dates":["2024-03-05"],"today":"2024-03-10","current":"ytd"})",
               R"({"ok":{"years":[{"value":"ytd","label":"2024 to date"},{"value":"y2024","label":"2024"}],)"
               R"("fys":[{"value":"fytd","label":"FY 2023-24 to date"},{"value":"fy2023","label":"FY 2023-24"}],)"
               R"("months":[{"value":"03","label":"March"}]}})"},
        OpCase{"budgetWindow", R"({"period":"fortnight","today":"2024-01-21"})",
               R"({"ok":{"start":"2024-01-21","end":"2024-02-03"}})"},
        OpCase{"budgetWindow", R"({"period":"fortnight","today":"2024-01-21","anchor":null})",
               R"({"ok":{"start":"2024-01-21","end":"2024-02-03"}})"},
        OpCase{"weekStart", R"({"date":"2024-03-13"})", R"({"ok":"2024-03-10"})"}));

}  // namespace
}  // namespace tolvar
