// The built-in merchant list as data (categorise_rules.cpp): the rules in
// their order, the brand names and the category fallbacks. How they are
// matched against a merchant key lives in categorise_merchants.*.
#pragma once

#include <vector>

namespace tolvar {

struct MerchantRule {
  const char* category;
  const char* match;
  bool wholeWord = false;  // the rule's own pattern: the match as a whole word
};

struct BrandName {
  const char* match;
  const char* name;
};

struct CategoryFallback {
  const char* from;  // a rule's match, or a rule's category
  const char* category;
};

const std::vector<MerchantRule>& merchantRules();
const std::vector<BrandName>& brandNames();
const std::vector<CategoryFallback>& matchFallbacks();
const std::vector<CategoryFallback>& categoryFallbacks();

}  // namespace tolvar
