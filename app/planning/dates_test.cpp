/*
 * Checks the date arithmetic, the parsers, the local date in several zones and the operations that
 * expose them. The pure functions are compared with known dates and tables of edge cases. The zone
 * tests change the TZ variable of the whole process, so ZoneGuard restores it after each case. The
 * last suite sends JSON text through call and compares the complete answers, which covers argument
 * checks and error messages as well.
 */
#include "planning/dates.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/ops.hpp"

namespace tolvar {
namespace {

// Builds an instant from UTC parts by arithmetic alone, so the zone tests take nothing from the C
// library that they are checking. utcMs(1970, 1, 1, 0, 1) is 60000.
double utcMs(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
  return static_cast<double>(daysFromCivil(y, mo, d)) * 86400000.0 + h * 3600000.0 + mi * 60000.0 + s * 1000.0 + ms;
}

TEST(CivilDays, CountsWholeDaysFrom1970) {
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(daysFromCivil(2024, 1, 1), 19723);
  EXPECT_EQ(daysFromCivil(1969, 12, 31), -1);
  // 1900 has no 29 February although it divides by 4, so this value would be one off if the
  // century rule were missed.
  EXPECT_EQ(daysFromCivil(1900, 3, 1), -25508);
  EXPECT_EQ(daysFromCivil(2024, 2, 31), daysFromCivil(2024, 3, 2));
  // 800,000 days is about 2,190 years, so the walk crosses year 0 into negative years. The step is
  // a prime number, which keeps the samples from settling on the same days and months.
  for (int64_t n = -800000; n <= 800000; n += 997) {
    const CivilDate d = civilFromDays(n);
    // ASSERT ends the loop at the first mismatch, so one broken formula does not print hundreds of
    // failures.
    ASSERT_EQ(daysFromCivil(d.year, d.month, d.day), n) << isoDate(d);
  }
  EXPECT_EQ(civilFromDays(19782), (CivilDate{2024, 2, 29}));
}

TEST(DayNumber, ParsesAndRollsOver) {
  EXPECT_EQ(dayNumber("2024-01-01"), 19723);
  // Blanks at both ends are trimmed, the tab included.
  EXPECT_EQ(dayNumber(" 2024-01-01\t"), 19723);
  EXPECT_EQ(dayNumber("2024-02-31"), dayNumber("2024-03-02"));
  // Day counts across the daylight-saving changes of 2024 are whole days.
  EXPECT_EQ(*dayNumber("2024-04-08") - *dayNumber("2024-04-07"), 1);
  // The day that starts on 6 October has only 23 hours in Sydney, so a count made from elapsed
  // local hours would fall short of one.
  EXPECT_EQ(*dayNumber("2024-10-07") - *dayNumber("2024-10-06"), 1);
  // 2024 is a leap year, hence 366.
  EXPECT_EQ(*dayNumber("2025-01-01") - *dayNumber("2024-01-01"), 366);
  EXPECT_EQ(dayNumber("2024-13-01"), std::nullopt);
  // A one-digit month leaves nine characters, which fails the length test before any range is
  // looked at.
  EXPECT_EQ(dayNumber("2024-1-01"), std::nullopt);
  EXPECT_EQ(dayNumber(""), std::nullopt);
  EXPECT_EQ(dateOfDay(19723), "2024-01-01");
  // 719528 is 719468 + 60: the formula counts from 0000-03-01, and January and February of year 0,
  // a leap year, add 31 + 29 days.
  EXPECT_EQ(dateOfDay(-719528), "0000-01-01");
  EXPECT_EQ(dateOfDay(-1), "1969-12-31");
}

TEST(ParseIsoDate, AcceptsOnlyTheExactForm) {
  EXPECT_EQ(parseIsoDate("2024-03-05"), (CivilDate{2024, 3, 5}));
  EXPECT_EQ(parseIsoDate(" 2024-02-31 "), (CivilDate{2024, 2, 31}));  // day 31 in any month
  // The first three have the right form but a month or day out of range; the others fail on form.
  // The last uses full-width digits, which take three bytes each in UTF-8, so the text is longer
  // than ten bytes.
  for (const char* bad : {"2024-00-10", "2024-12-32", "2024-12-00", "2024-3-05", "2024/03/05", "2024-03-05T00:00",
                          "24-03-05", "", "abcd-ef-gh", "２０２４-03-05"})
    EXPECT_EQ(parseIsoDate(bad), std::nullopt) << bad;
}

TEST(IsValidCalendarDate, ChecksTheDateExists) {
  EXPECT_TRUE(isValidCalendarDate(2024, 2, 29));
  EXPECT_FALSE(isValidCalendarDate(2023, 2, 29));
  EXPECT_FALSE(isValidCalendarDate(2024, 2, 31));
  // 2000 divides by 400 and has a 29 February; 2100, on the next line, divides only by 100 and has
  // none.
  EXPECT_TRUE(isValidCalendarDate(2000, 2, 29));
  EXPECT_FALSE(isValidCalendarDate(2100, 2, 29));
  // 1900 and 2100 are the first and last years accepted, and the neighbours on either side must
  // fail.
  EXPECT_TRUE(isValidCalendarDate(1900, 1, 1));
  EXPECT_FALSE(isValidCalendarDate(1899, 12, 31));
  EXPECT_TRUE(isValidCalendarDate(2100, 12, 31));
  EXPECT_FALSE(isValidCalendarDate(2101, 1, 1));
  EXPECT_FALSE(isValidCalendarDate(2024, 13, 1));
  EXPECT_FALSE(isValidCalendarDate(2024, 4, 31));
}

TEST(AddMonthsClamped, CutsTheDayToTheMonth) {
  // The rows cover month ends in leap and common years and steps over a year end in both
  // directions. 2024-02-31 plus one month gives 31 March, since the day is taken as written and
  // cut only to the target month.
  const struct {
    const char* date;
    int64_t n;
    const char* expected;
  } cases[] = {{"2024-01-31", 1, "2024-02-29"}, {"2024-03-31", -1, "2024-02-29"}, {"2023-01-31", 1, "2023-02-28"},
               {"2024-12-15", 1, "2025-01-15"}, {"2024-01-15", -1, "2023-12-15"}, {"2024-05-31", 0, "2024-05-31"},
               {"2024-02-29", 12, "2025-02-28"}, {"2024-01-10", -25, "2021-12-10"}, {"2024-02-31", 1, "2024-03-31"},
               {"not a date", 3, "not a date"}, {"", 1, ""}};
  // The date and n are printed with a failure, because the line number alone would not tell which
  // row broke.
  for (const auto& c : cases) EXPECT_EQ(addMonthsClamped(c.date, c.n), c.expected) << c.date << " " << c.n;
  EXPECT_EQ(daysInMonth(2024, 2), 29);
  // Again the century rule: 1900 is a common year.
  EXPECT_EQ(daysInMonth(1900, 2), 28);
  EXPECT_EQ(daysInMonth(2024, 4), 30);
  EXPECT_EQ(daysInMonth(2024, 13), 31);  // January of the next year
}

TEST(FinancialYear, StartsOnTheFirstOfJuly) {
  // The last day of one financial year and the first of the next, so a month boundary off by one
  // would show.
  EXPECT_EQ(financialYearOf("2024-06-30"), 2023);
  EXPECT_EQ(financialYearOf("2024-07-01"), 2024);
  // Year and month are enough, as the day is never read.
  EXPECT_EQ(financialYearOf("2024-07"), 2024);
  EXPECT_EQ(financialYearOf("2025-01"), 2024);
  EXPECT_EQ(financialYearOf("2024"), std::nullopt);
  EXPECT_EQ(financialYearOf("x024-07-01"), std::nullopt);
  EXPECT_TRUE(inFinancialYear("2025-06-30", 2024));
  EXPECT_FALSE(inFinancialYear("2025-07-01", 2024));
  // Text without a month belongs to no financial year, so the answer is false.
  EXPECT_FALSE(inFinancialYear("2024", 2023));
  EXPECT_EQ(fyLabel(2024), "FY 2024-25");
  // The second half wraps at the century: 2100 is written 00.
  EXPECT_EQ(fyLabel(2099), "FY 2099-00");
  EXPECT_EQ(fyLabel(2008), "FY 2008-09");
  const auto range = financialYearRange("2024-03-05");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->from, "2023-07-01");
  EXPECT_EQ(range->to, "2024-06-30");
  // August 2024 lies in the year that starts in 2024, and two years back from that starts in 2022.
  EXPECT_EQ(financialYearRange("2024-08-01", 2)->from, "2022-07-01");
  EXPECT_EQ(financialYearRange("bad"), std::nullopt);
  EXPECT_EQ(fyLabelOfRange("2023-07-01", "2024-06-30"), "FY 2023-24");
  // This line and the two after it each change one detail, the end day, the start day and a
  // trailing space, and each change alone must refuse the label.
  EXPECT_EQ(fyLabelOfRange("2023-07-01", "2024-06-29"), std::nullopt);
  EXPECT_EQ(fyLabelOfRange("2023-07-02", "2024-06-30"), std::nullopt);
  EXPECT_EQ(fyLabelOfRange("2023-07-01 ", "2024-06-30"), std::nullopt);
}

TEST(ParseTypedDate, ReadsDayMonthYear) {
  // The rows take each separator alone and mixed, both year limits, a two-digit year, a day with
  // three digits and days that do not exist in their month.
  const struct {
    const char* text;
    const char* expected;  // nullptr: nothing
  } cases[] = {{"5/3/2024", "2024-03-05"},   {"  5.3.2024  ", "2024-03-05"}, {"05-03-2024", "2024-03-05"},
               {"29/2/2024", "2024-02-29"},  {"31/2/2024", nullptr},         {"29/2/2023", nullptr},
               {"1/13/2024", nullptr},       {"0/1/2024", nullptr},          {"1/1/1899", nullptr},
               {"31/12/2200", "2200-12-31"}, {"1/1/2201", nullptr},          {"5/3/24", nullptr},
               {"123/3/2024", nullptr},      {"5 3 2024", nullptr},          {"5/3/2024x", nullptr},
               {"", nullptr},                {"5/3.2024", "2024-03-05"}};
  for (const auto& c : cases) {
    const auto got = parseTypedDate(c.text);
    // The null test has to come first, since building a std::string from a null pointer is
    // undefined.
    if (c.expected)
      EXPECT_EQ(got, std::string(c.expected)) << c.text;
    else
      EXPECT_EQ(got, std::nullopt) << c.text;
  }
  EXPECT_EQ(toSlashDate("2024-03-05"), "05/03/2024");
  // Only the first ten characters count, so the time is dropped.
  EXPECT_EQ(toSlashDate("2024-03-05T10:00"), "05/03/2024");
  EXPECT_EQ(toSlashDate("5 March"), "5 March");
  EXPECT_EQ(toSlashDate("2024"), "2024");
}

TEST(MaskTypedDate, FormsTheFieldAsTyped) {
  // The early rows grow one date digit by digit; the ninth digit is dropped. The later ones set
  // the two modes apart: 5/ keeps its slash because a single digit was closed by it, while 12/
  // loses it until another digit follows.
  const struct {
    const char* typed;
    const char* expected;
  } cases[] = {{"", ""},
               {"0", "0"},
               {"05", "05"},
               {"053", "05/3"},
               {"0503", "05/03"},
               {"05032", "05/03/2"},
               {"05032024", "05/03/2024"},
               {"050320241", "05/03/2024"},
               {"05/03/2024", "05/03/2024"},
               {"5/", "5/"},
               {"5/3/", "5/3/"},
               {"5/3/2024", "5/3/2024"},
               {"5/3/20245678", "5/3/202456"},
               {"05/3/2024", "05/3/2024"},
               {"5a/3", "5/3"},
               {"ab12cd34", "12/34"},
               {"12/", "12"},
               {"12/03/", "12/03"}};
  for (const auto& c : cases) EXPECT_EQ(maskTypedDate(c.typed), c.expected) << c.typed;
}

// The local date of an instant in a given zone. Sets TZ for the duration and
// puts back the zone the suite runs under.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    // Copies the old value before setenv runs, because changing the variable can invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv("TZ")) saved_ = old, hadZone_ = true;
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ at once; setenv only changes the environment.
    tzset();
  }
  // Removes the variable again if there was none, because an empty TZ and an unset one do not mean
  // the same to the C library.
  ~ZoneGuard() {
    if (hadZone_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  // Tells an unset TZ from one that was set to an empty text, which saved_ alone could not show.
  bool hadZone_ = false;
};

// One row for TodayLocalTest; the instant is in milliseconds since 1970 UTC, usually built by
// utcMs.
struct LocalDateCase {
  const char* zone;
  double instant;
  const char* expected;
};

class TodayLocalTest : public testing::TestWithParam<LocalDateCase> {};

TEST_P(TodayLocalTest, GivesTheLocalCalendarDate) {
  const auto& c = GetParam();
  // Has to stay in scope while todayLocal runs. Its destructor puts the old zone back even when
  // the expectation fails.
  ZoneGuard zone(c.zone);
  EXPECT_EQ(todayLocal(c.instant), c.expected) << c.zone << " " << static_cast<int64_t>(c.instant);
}

// Midnights either side of the daylight-saving days of 2024: Sydney leaves
// daylight time on 7 April (a 25-hour day) and enters it on 6 October (23
// hours); Lord Howe shifts by half an hour on the same days.
INSTANTIATE_TEST_SUITE_P(
    Zones, TodayLocalTest,
    testing::Values(LocalDateCase{"Australia/Sydney", utcMs(2024, 4, 6, 12, 59, 59, 999), "2024-04-06"},
                    LocalDateCase{"Australia/Sydney", utcMs(2024, 4, 6, 13, 0), "2024-04-07"},
                    LocalDateCase{"Australia/Sydney", utcMs(2024, 4, 6, 16, 30), "2024-04-07"},
                    LocalDateCase{"Australia/Sydney", utcMs(2024, 4, 7, 13, 59, 59, 999), "2024-04-07"},
                    LocalDateCase{"Australia/Sydney", utcMs(2024, 4, 7, 14, 0), "2024-04-08"},
                    LocalDateCase{"Australia/Sydney", utcMs(2024, 10, 5, 13, 59, 59, 999), "2024-10-05"},
                    LocalDateCase{"Australia/Sydney", utcMs(2024, 10, 5, 14, 0), "2024-10-06"},
                    LocalDateCase{"Australia/Sydney", utcMs(2024, 10, 6, 12, 59, 59, 999), "2024-10-06"},
                    LocalDateCase{"Australia/Sydney", utcMs(2024, 10, 6, 13, 0), "2024-10-07"},
                    LocalDateCase{"Australia/Lord_Howe", utcMs(2024, 4, 6, 12, 59, 59, 999), "2024-04-06"},
                    LocalDateCase{"Australia/Lord_Howe", utcMs(2024, 4, 6, 13, 0), "2024-04-07"},
                    LocalDateCase{"Australia/Lord_Howe", utcMs(2024, 4, 7, 13, 29, 59, 999), "2024-04-07"},
                    LocalDateCase{"Australia/Lord_Howe", utcMs(2024, 4, 7, 13, 30), "2024-04-08"},
                    LocalDateCase{"Australia/Lord_Howe", utcMs(2024, 10, 5, 13, 29, 59, 999), "2024-10-05"},
                    LocalDateCase{"Australia/Lord_Howe", utcMs(2024, 10, 5, 13, 30), "2024-10-06"},
                    LocalDateCase{"Australia/Lord_Howe", utcMs(2024, 10, 6, 12, 59, 59, 999), "2024-10-06"},
                    LocalDateCase{"Australia/Lord_Howe", utcMs(2024, 10, 6, 13, 0), "2024-10-07"},
                    LocalDateCase{"UTC", utcMs(2024, 4, 6, 23, 59, 59, 999), "2024-04-06"},
                    LocalDateCase{"UTC", utcMs(2024, 4, 7, 0, 0), "2024-04-07"},
                    LocalDateCase{"UTC", -1, "1969-12-31"},
                    LocalDateCase{"UTC", utcMs(2040, 2, 29, 12, 0), "2040-02-29"}));

TEST(TodayLocal, FollowsTheZoneTheProcessRunsIn) {
  // The suite runs under several zones; whichever it is, 13:15 UTC on
  // 6 April 2024 is still the 6th in UTC and already the 7th in eastern
  // Australia.
  const char* zone = std::getenv("TZ");
  // getenv gives null for an unset TZ, which a std::string must not be built from. An unset zone
  // then matches no branch and ends in the skip.
  const std::string z = zone ? zone : "";
  // Both Australian zones are still at UTC+11 at this instant, so their clocks show 00:15 on the
  // 7th.
  const double instant = utcMs(2024, 4, 6, 13, 15);
  if (z == "Australia/Sydney" || z == "Australia/Lord_Howe")
    EXPECT_EQ(todayLocal(instant), "2024-04-07");
  else if (z == "UTC")
    EXPECT_EQ(todayLocal(instant), "2024-04-06");
  else
    GTEST_SKIP() << "no expectation for zone " << z;
}

TEST(TodayAtOffset, UsesTheGivenOffset) {
  // 630 minutes is 10 hours 30, so 13:30 lands exactly on midnight and counts as the new day; the
  // next line stops one minute short.
  EXPECT_EQ(todayAtOffset(utcMs(2024, 4, 6, 13, 30), 630), "2024-04-07");
  EXPECT_EQ(todayAtOffset(utcMs(2024, 4, 6, 13, 29), 630), "2024-04-06");
  // Five hours back from 03:00 is 22:00 on the day before.
  EXPECT_EQ(todayAtOffset(utcMs(2024, 4, 6, 3, 0), -300), "2024-04-05");
}

// One operation call, with arguments and expected answer both as JSON text. The answer is compared
// as a whole, so a changed error message fails too.
struct OpCase {
  const char* op;
  const char* args;
  const char* answer;
};

class DateOpTest : public testing::TestWithParam<OpCase> {};

TEST_P(DateOpTest, Answers) {
  const auto& c = GetParam();
  EXPECT_EQ(call(c.op, c.args), c.answer) << c.op << " " << c.args;
}

// The first two rows share one instant, 13:30 UTC on 6 April 2024: 600 minutes make it 23:30 on
// the 6th, 660 make it 00:30 on the 7th. Later rows fix how each operation treats bad input:
// isValidCalendarDate answers false, parseIsoDate null, daysInMonth an error. currentFinancialYear
// refuses 2025-02-30, which parseIsoDate would accept.
INSTANTIATE_TEST_SUITE_P(
    Table, DateOpTest,
    testing::Values(
        OpCase{"todayLocal", R"({"now":1712410200000,"utcOffsetMinutes":600})", R"({"ok":"2024-04-06"})"},
        OpCase{"todayLocal", R"({"now":1712410200000,"utcOffsetMinutes":660})", R"({"ok":"2024-04-07"})"},
        OpCase{"todayLocal", R"({})", R"({"error":"missing argument now"})"},
        OpCase{"todayLocal", R"({"now":1e300})", R"({"error":"argument now is not a representable instant"})"},
        OpCase{"isValidCalendarDate", R"({"y":2024,"m":2,"d":29})", R"({"ok":true})"},
        OpCase{"isValidCalendarDate", R"({"y":2024,"m":2.5,"d":1})", R"({"ok":false})"},
        OpCase{"isValidCalendarDate", R"({"y":"2024","m":2,"d":1})", R"({"ok":false})"},
        OpCase{"parseIsoDate", R"({"text":"2024-03-05"})", R"({"ok":{"year":2024,"month":3,"day":5}})"},
        OpCase{"parseIsoDate", R"({"text":"2024-3-5"})", R"({"ok":null})"},
        OpCase{"dayNumber", R"({"date":"2024-01-01"})", R"({"ok":19723})"},
        OpCase{"dayNumber", R"({"date":null})", R"({"ok":null})"},
        OpCase{"dateOfDay", R"({"n":19723})", R"({"ok":"2024-01-01"})"},
        OpCase{"dateOfDay", R"({"n":1e9})", R"({"error":"argument n is outside the calendar"})"},
        OpCase{"addMonthsClamped", R"({"date":"2024-01-31","n":1})", R"({"ok":"2024-02-29"})"},
        OpCase{"addMonthsClamped", R"({"date":"soon","n":1})", R"({"ok":"soon"})"},
        OpCase{"addMonthsClamped", R"({"date":"2024-01-31","n":0.5})", R"({"error":"argument n must be a whole number"})"},
        OpCase{"daysInMonth", R"({"y":2024,"m":2})", R"({"ok":29})"},
        OpCase{"daysInMonth", R"({"y":2024,"m":0})", R"({"error":"argument m must be a month from 1 to 12"})"},
        OpCase{"financialYearOf", R"({"date":"2024-07-01"})", R"({"ok":2024})"},
        OpCase{"financialYearOf", R"({"date":"July"})", R"({"ok":null})"},
        OpCase{"currentFinancialYear", R"({"today":"2025-06-30"})", R"({"ok":2024})"},
        OpCase{"currentFinancialYear", R"({"today":"2025-02-30"})",
               R"j({"error":"argument today must be a date (YYYY-MM-DD)"})j"},
        OpCase{"inFinancialYear", R"({"date":"2024-07-01","n":2024})", R"({"ok":true})"},
        OpCase{"fyLabel", R"({"n":2099})", R"({"ok":"FY 2099-00"})"},
        OpCase{"financialYearRange", R"({"date":"2024-07-01","yearsBack":1})",
               R"({"ok":{"from":"2023-07-01","to":"2024-06-30"}})"},
        OpCase{"fyLabelOfRange", R"({"from":"2024-07-01","to":"2025-06-30"})", R"({"ok":"FY 2024-25"})"},
        OpCase{"parseTypedDate", R"({"text":" 5.3.2024 "})", R"({"ok":"2024-03-05"})"},
        OpCase{"parseTypedDate", R"({"text":"31/2/2024"})", R"({"ok":null})"},
        OpCase{"toSlashDate", R"({"date":"2024-03-05"})", R"({"ok":"05/03/2024"})"},
        OpCase{"toSlashDate", R"({"date":null})", R"({"ok":""})"},
        OpCase{"maskTypedDate", R"({"text":"05032024"})", R"({"ok":"05/03/2024"})"}));

}  // namespace
}  // namespace tolvar
