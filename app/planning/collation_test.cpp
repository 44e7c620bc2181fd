/*
 * Holds the name order to pairs whose order is known, then to names that must compare as equal or
 * are not valid UTF-8. Each pair sets two levels or kinds of character against each other, so a
 * failure points to the rule that broke.
 */
#include "planning/collation.hpp"

#include <gtest/gtest.h>

namespace tolvar {
namespace {

struct OrderCase {
  const char* before;
  const char* after;
  const char* why;
};

class LocaleOrder : public testing::TestWithParam<OrderCase> {};

// Checked both ways round, since a comparison that contradicts itself would break sorting.
TEST_P(LocaleOrder, BaseLettersThenAccentsThenCase) {
  const OrderCase& c = GetParam();
  EXPECT_EQ(collationCompare(c.before, c.after), -1) << c.why;
  EXPECT_EQ(collationCompare(c.after, c.before), 1) << c.why;
}

// "Cafe Sydney" comes before "café sydney" although lower case goes first: accents are weighed
// over the whole name before case is looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleOrder,
    testing::Values(OrderCase{"apple", "Banana", "letters before case"},
                    OrderCase{"Cafe Sydney", "café sydney", "accents before case"},
                    OrderCase{"cafe", "Cafe", "lower case first"},
                    OrderCase{"Cafe", "Café", "no accent first"},
                    OrderCase{"Coles", "Coles Express", "a prefix first"},
                    OrderCase{"Smith Sons", "Smith-Sons", "space before a dash"},
                    OrderCase{"7-Eleven", "Aldi", "digits before letters"},
                    OrderCase{"10 Pin", "2 Dogs", "digits one at a time"},
                    OrderCase{"Joe's Pizza", "joe’s pizza", "the curly apostrophe at the second level"},
                    OrderCase{"Oresund", "Øresund", "the stroke as an accent"},
                    OrderCase{"Strasse", "Straße", "ß as ss, set apart at the third level"},
                    OrderCase{"Zurich", "\xF0\x9F\x8D\x9C Noodles", "characters the table lacks last"}));

TEST(LocaleOrder, EqualNamesAndMalformedText) {
  EXPECT_EQ(collationCompare("Cafe\xC2\xAD Sydney", "Cafe Sydney"), 0);  // a soft hyphen is ignored
  EXPECT_EQ(collationCompare("Cafe\xCC\x81", "Caf\xC3\xA9"), 0);         // a combining accent or a composed letter
  EXPECT_EQ(collationCompare("\xFF\xFE", "\xFF\xFE"), 0);
  // The byte E2 announces two more but only one follows, so both leftover bytes read as U+FFFD and
  // make the name longer.
  EXPECT_EQ(collationCompare("abc\xE2\x82", "abc"), 1);  // a cut-off sequence reads as a replacement character
}

}  // namespace
}  // namespace tolvar
