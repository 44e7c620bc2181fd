#include "core/js_text.hpp"

#include <gtest/gtest.h>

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
}  // namespace tolvar
