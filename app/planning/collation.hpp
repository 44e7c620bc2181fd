// Names in the order an Australian reader expects (en-AU): compared first by
// their base letters, then by their accents, then by case, as the page's
// Intl.Collator("en-AU") orders them, so a list sorts the same natively and
// in WebAssembly without asking the page.
//
// Covered exactly: ASCII, the Latin-1 and Latin Extended-A letters and signs,
// general punctuation (dashes, curly quotes, bullets, the ellipsis) and the
// euro sign; accents written as combining marks. Any other character sorts
// after all of these by its code point.
#pragma once

#include <string>
#include <string_view>

namespace tolvar {

// A sort key: two names compare as their keys compare (std::u32string's <).
// Equal keys mean the collator sees the names as equal.
std::u32string collationKey(std::string_view utf8);

// -1, 0 or 1, as Intl.Collator("en-AU").compare answers.
int collationCompare(std::string_view a, std::string_view b);

// A strict weak order for sorting names by locale.
struct LocaleLess {
  bool operator()(std::string_view a, std::string_view b) const { return collationCompare(a, b) < 0; }
};

}  // namespace tolvar
