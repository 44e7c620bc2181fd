/*
 * Checks the display formats, the stored choice and the operations built on both. Most tests call
 * the functions directly and compare whole strings; the last goes through call with JSON text,
 * which adds argument handling and error answers. The preferences are state shared outside the
 * tests, so the fixture empties them around each one, and the steps inside a test depend on their
 * order.
 */
#include "planning/date_display.hpp"

#include <gtest/gtest.h>

#include "core/ops.hpp"
#include "core/preferences.hpp"

namespace tolvar {
namespace {

// Clears the preferences before and after, so a leftover choice can neither change a test's first
// expectation nor reach another suite in the same program.
class DateDisplayTest : public testing::Test {
 protected:
  void SetUp() override { setPreferences(Json::object(), true); }
  void TearDown() override { setPreferences(Json::object(), true); }
};

TEST_F(DateDisplayTest, WritesEachFormat) {
  // Day 5 and month 3 differ and both have one digit, so swapped fields and missing padding would
  // both show.
  const struct {
    DateFormat format;
    const char *full, *dayMonth, *monthYear;
  } cases[] = {
      {DateFormat::Slash, "05/03/2024", "05/03", "March 2024"},
      {DateFormat::Dmy, "5 Mar 2024", "5 Mar", "March 2024"},
      {DateFormat::Iso, "2024-03-05", "03-05", "2024-03"},
      {DateFormat::Mdy, "Mar 5, 2024", "Mar 5", "March 2024"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDateAs("2024-03-05", c.format), c.full);
    EXPECT_EQ(formatDayMonth("2024-03-05", c.format), c.dayMonth);
    EXPECT_EQ(formatMonthYear("2024-03-05", c.format), c.monthYear);
    EXPECT_EQ(formatDateAs("someday", c.format), "someday");
    EXPECT_EQ(formatDayMonth("someday", c.format), "someday");
    EXPECT_EQ(formatMonthYear("someday", c.format), "someday");
  }
  EXPECT_EQ(formatDateAs("2024-12-25", DateFormat::Dmy), "25 Dec 2024");
  // The year must keep its leading zero, and the padded day and month show that each part is
  // padded on its own.
  EXPECT_EQ(formatDateAs("0999-01-01", DateFormat::Slash), "01/01/0999");
  EXPECT_EQ(formatDayMonthWords("2024-09-01"), "1 Sep");
  EXPECT_EQ(formatShortMonthYear("2024-09-01"), "Sep 2024");
  EXPECT_EQ(formatShortMonthYear("x"), "x");
  EXPECT_EQ(formatYearMonth("2024-09-01"), "2024-09");
  EXPECT_EQ(formatYearMonth("2024-09"), "");
}

TEST_F(DateDisplayTest, ReadsTheStoredPreference) {
  // Nothing is stored yet, so this is the fallback.
  EXPECT_EQ(readDateFormat(), DateFormat::Slash);
  EXPECT_EQ(formatDate("2024-03-05"), "05/03/2024");
  setPreference(DATE_FORMAT_KEY, Json("mdy"));
  EXPECT_EQ(formatDate("2024-03-05"), "Mar 5, 2024");
  // Calling setPreference directly skips the id check in saveDateFormat, so the reader has to fall
  // back by itself.
  setPreference(DATE_FORMAT_KEY, Json("fancy"));
  EXPECT_EQ(readDateFormat(), DateFormat::Slash);
  setPreference(DATE_FORMAT_KEY, Json(3));
  EXPECT_EQ(readDateFormat(), DateFormat::Slash);
}

TEST_F(DateDisplayTest, SavesOnlyKnownIds) {
  EXPECT_EQ(saveDateFormat("iso"), "iso");
  EXPECT_EQ(preference(DATE_FORMAT_KEY), Json("iso"));
  // An unknown id does not leave the earlier iso in place: it is replaced by slash, as the next
  // line reads back.
  EXPECT_EQ(saveDateFormat("weird"), "slash");
  EXPECT_EQ(preference(DATE_FORMAT_KEY), Json("slash"));
}

TEST_F(DateDisplayTest, OffersTheFormatsInOrder) {
  ASSERT_EQ(DATE_FORMATS.size(), 4u);
  EXPECT_EQ(DATE_FORMATS[0].id, "slash");
  EXPECT_EQ(DATE_FORMATS[0].label, "Numeric");
  EXPECT_EQ(DATE_FORMATS[0].hint, "dd/mm/yyyy, as Australian forms write it");
  EXPECT_EQ(DATE_FORMATS[1].id, "dmy");
  EXPECT_EQ(DATE_FORMATS[2].id, "iso");
  EXPECT_EQ(DATE_FORMATS[2].hint, "Sorts as text, never ambiguous");
  EXPECT_EQ(DATE_FORMATS[3].id, "mdy");
  EXPECT_EQ(DATE_FORMATS[3].label, "Month first");
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(shortMonthName(m), monthName(m).substr(0, 3));
  EXPECT_EQ(monthName(9), "September");
}

TEST_F(DateDisplayTest, OperationsUseTheSessionsPreference) {
  EXPECT_EQ(call("formatDate", R"({"date":"2024-03-05"})"), R"({"ok":"05/03/2024"})");
  // Changes the choice through an operation; the next formatDate must follow it without being
  // given a format.
  EXPECT_EQ(call("setPreferences", R"({"values":{"tolvar_date_format":"dmy"}})"),
            R"({"ok":{"tolvar_date_format":"dmy"}})");
  EXPECT_EQ(call("formatDate", R"({"date":"2024-03-05"})"), R"({"ok":"5 Mar 2024"})");
  EXPECT_EQ(call("readDateFormat", "{}"), R"({"ok":"dmy"})");
  EXPECT_EQ(call("formatDayMonth", R"({"date":"2024-03-05"})"), R"({"ok":"5 Mar"})");
  // A format in the arguments wins over the stored dmy.
  EXPECT_EQ(call("formatDayMonth", R"({"date":"2024-03-05","format":"iso"})"), R"({"ok":"03-05"})");
  EXPECT_EQ(call("formatDateAs", R"({"date":"2024-03-05","format":"mdy"})"), R"({"ok":"Mar 5, 2024"})");
  EXPECT_EQ(call("formatDateAs", R"({"date":null,"format":"mdy"})"), R"({"ok":""})");
  EXPECT_EQ(call("formatDateAs", R"({"date":"2024-03-05","format":"us"})"),
            R"({"error":"argument format must be one of slash, dmy, iso, mdy"})");
  // Replaces the dmy set above, which the following read confirms.
  EXPECT_EQ(call("saveDateFormat", R"({"id":"nonsense"})"), R"({"ok":"slash"})");
  EXPECT_EQ(call("readDateFormat", "{}"), R"({"ok":"slash"})");
  EXPECT_EQ(call("formatYearMonth", R"({"date":null})"), R"({"ok":""})");
  // The answer is compared as one text, so the order of keys and options and the wording of the
  // labels are all fixed by this expectation.
  EXPECT_EQ(call("dateFormatOptions", "{}"),
            R"({"ok":{"key":"tolvar_date_format","options":[)"
            R"({"id":"slash","label":"Numeric","hint":"dd/mm/yyyy, as Australian forms write it"},)"
            R"({"id":"dmy","label":"Day first","hint":"The month as a word"},)"
            R"({"id":"iso","label":"ISO","hint":"Sorts as text, never ambiguous"},)"
            R"({"id":"mdy","label":"Month first","hint":"Month, day, year"}]}})");
}

}  // namespace
}  // namespace tolvar
