#include "core/js_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace tolvar {
namespace {

struct TextCase {
  const char* input;
  const char* expected;
};

class CollapseWhiteSpace : public testing::TestWithParam<TextCase> {};

TEST_P(CollapseWhiteSpace, MatchesReplaceAndTrim) {
  EXPECT_EQ(collapseWhiteSpace(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollapseWhiteSpace,
    testing::Values(TextCase{"  Coles   Bondi  123  ", "Coles Bondi 123"},  //
                    TextCase{"\t\n\v\f\ra\r\n", "a"},
                    TextCase{"a\xC2\xA0\xC2\xA0" "b", "a b"},                // no-break spaces
                    TextCase{"a\xE2\x80\xA8" "b\xE2\x80\xA9", "a b"},         // line and paragraph separators
                    TextCase{"\xEF\xBB\xBF" "a\xE3\x80\x80" "b", "a b"},      // BOM, ideographic space
                    TextCase{"a\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80" "b", "a b"},
                    TextCase{"a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b"},       // zero-width space is not white space
                    TextCase{"a\xE1\xA0\x8E" "b", "a\xE1\xA0\x8E" "b"},       // nor the Mongolian vowel separator
                    TextCase{"a\x85" "b", "a\x85" "b"},                       // a stray byte passes through
                    TextCase{"", ""}, TextCase{"   ", ""}));

class LowerCase : public testing::TestWithParam<TextCase> {};

TEST_P(LowerCase, MatchesJavaScript) { EXPECT_EQ(jsToLowerCase(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, LowerCase,
    testing::Values(TextCase{"COLES Bondi", "coles bondi"},
                    TextCase{"CAFÉ ÀÖØÞ", "café àöøþ"},
                    TextCase{"×÷", "×÷"},                          // not letters
                    TextCase{"ŁÓDŹ ĞÜŞ Ÿ", "łódź ğüş ÿ"},
                    TextCase{"İstanbul", "i\xCC\x87stanbul"},        // dotted capital I: two characters
                    TextCase{"ǄǅǇ Ș Ɓ Ȼ", "ǆǆǉ ș ɓ ȼ"},
                    TextCase{"ΟΔΟΣ ΣΑΣ", "οδος σας"},                // final sigma
                    TextCase{"Σ", "σ"},                              // alone it is not final
                    TextCase{"ΑΣ'Α ΑΣ.", "ασ'α ας."},                // looks through the apostrophe
                    TextCase{"ΆΈΉΊΌΎΏ Ϊ", "άέήίόύώ ϊ"},
                    TextCase{"МОСКВА ЁЖ ЄЇ Ґ Ӂ", "москва ёж єї ґ ӂ"},
                    TextCase{"ԱՐՄ", "արմ"},
                    TextCase{"ẞ ẠẾ Ỹ", "ß ạế ỹ"},
                    TextCase{"ἈΈ ᾼ", "ἀέ ᾳ"},
                    TextCase{"ＡＢＣ", "ａｂｃ"},
                    TextCase{"Ω K Å Ⅻ Ⓐ", "ω k å ⅻ ⓐ"},
                    TextCase{"\xED\xA0\x80" "A", "\xED\xA0\x80" "a"},  // lone surrogate kept
                    TextCase{"𐐀 Ꭰ Ᏸ 𞤀", "𐐨 ꭰ ᏸ 𞤢"}));                   // Deseret, Cherokee, Adlam

TEST(JsTrim, RemovesOnlyTheEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\xC2\xA0 a  b \xE2\x80\xA8", "a  b"},
      {" \t 12.50\r\n", "12.50"},
      {"caf\xC3\xA9 \v\f", "caf\xC3\xA9"},        // an ASCII end after a multibyte character
      {"a \xC2\xA0 ", "a"},                         // ASCII spaces, then a non-ASCII one
      {"a\xE2\x80", "a\xE2\x80"},                  // a broken sequence at the end stays
      {"\xE2\x80 ", "\xE2\x80"},                   // and before an ASCII space
      {"\xE2 \xC2\xA0", "\xE2"},
      {"   ", ""},
      {"", ""},
      {"x", "x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(jsTrim(in), want) << in;
  EXPECT_EQ(trimText("\xC2\xA0 a  b \xE2\x80\xA8"), "a  b");
  EXPECT_EQ(nameKey("  Everyday "), "everyday");
}

}  // namespace
// Decimal texts without an exponent are read without strtod: the very same
// double for every one, across the digits and places a value can have.
TEST(JsNumberFromText, DecimalsReadAsStrtodReadsThem) {
  const auto strtodOf = [](const std::string& t) { return std::strtod(t.c_str(), nullptr); };
  for (const char* t : {"0", "-0", "0.1", "0.3", "59.76", "-12.34", "1234.5", ".5", "5.", "+7.25", "00012.50",
                        "999999999999999", "0.000000000000001", "123456789012.345", "9007199254740.993",
                        " 42.10 ", "1e3", "1.5E-2", "1234567890123456.5", "0.1234567890123456789"}) {
    const double got = jsNumberFromText(t);
    const double want = strtodOf(std::string(jsTrim(t)));
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << t;
    EXPECT_EQ(got, want) << t;
  }
  uint64_t seed = 12345;
  const auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
  };
  for (int n = 0; n < 200000; ++n) {
    const size_t digits = 1 + next() % 15, point = next() % (digits + 1);
    std::string t;
    for (size_t k = 0; k < digits; ++k) {
      if (k == point && k) t.push_back('.');
      t.push_back(static_cast<char>('0' + next() % 10));
    }
    ASSERT_EQ(jsNumberFromText(t), strtodOf(t)) << t;
  }
}

}  // namespace tolvar
