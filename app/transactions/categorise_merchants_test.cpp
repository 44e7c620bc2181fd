// Merchant keys of real statement texts, the shape of the built-in list, how
// its rules match (word starts, whole short words, order) and what they
// propose.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <set>

#include "transactions/categorise_merchants.hpp"
#include "transactions/categorise_rules.hpp"

namespace tolvar {
namespace {

TEST(MerchantKey, StatementDescriptions) {
  const std::pair<const char*, const char*> cases[] = {
      {"WOOLWORTHS 1234 SYDNEY AUS", "woolworths sydney"},
      {"7-ELEVEN 2041 BONDI", "7 eleven bondi"},  // a leading number stays
      {"COLES EXPRESS 123", "coles express"},
      {"VISA PURCHASE MCDONALDS 0432 PARRAMATTA NS", "purchase mcdonalds parramatta ns"},
      {"EFTPOS Bunnings Pty Ltd 12/03", "bunnings"},
      {"UBER   *EATS  HELP.UBER.COM", "uber eats help uber com"},
      {"Card xx1234 JB HI-FI MELBOURNE", "xx1234 jb hi fi melbourne"},
      {"CARD XX 5678 KMART 1032 CHADSTONE VIC", "kmart chadstone vic"},
      {"  123 COLES  ", "coles"},  // not at the very start: the spaces come first
      {"SQ *THE COFFEE CLUB Sydney", "sq the coffee club sydney"},
      {"ALDI STORES - BALGOWLAH 12.50", "aldi stores balgowlah"},
      {"Netflix.com Inc", "netflix com"},
      {"Direct Debit 123456 TELSTRA CORP LTD", "direct debit telstra"},
      {"Café Crème 2", "caf cr me"},
      {"", ""},
      {"1234 5678", "1234"},
      {"PTY LTD", ""},
      {"PAYPAL *EBAY AU 4029357733 SYD", "paypal ebay au syd"},
      // Words that only resemble the fillers stay.
      {"XXX CARDS PTYX EFTPOSS AUSSIE LT X", "xxx cards ptyx eftposs aussie lt x"},
      {"Aus Visa Card Inc Corp xX eftPOS", ""},
  };
  // merchantKeyInto gives the same key into a buffer that held a longer one.
  std::string buffer(80, 'x');
  for (const auto& [description, key] : cases) {
    EXPECT_EQ(merchantKey(description), key) << description;
    merchantKeyInto(description, buffer);
    EXPECT_EQ(buffer, key) << description;
  }
}

// The key by its definition, one step at a time: lower-cased, every byte
// but a-z and 0-9 a space (the accented letters drawn below lower-case to
// letters beyond ASCII), whole-word numbers after the first word's place and
// filler words dropped, single spaces, 60 characters at most.
std::string keyByDefinition(const std::string& description) {
  std::string text;
  for (const char c : description) {
    const char l = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    text += (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') ? l : ' ';
  }
  static const std::set<std::string> fillers = {"pty", "ltd", "inc", "corp", "aus", "card", "xx", "visa", "eftpos"};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    const std::string word = text.substr(start, i - start);
    if (start != 0 && word.find_first_not_of("0123456789") == std::string::npos) continue;
    if (fillers.count(word)) continue;
    out += (out.empty() ? "" : " ") + word;
  }
  return out.substr(0, 60);
}

TEST(MerchantKey, RandomTextsAgreeWithTheDefinition) {
  std::mt19937 rng(2468);
  const std::vector<std::string> pieces = {"a", "Z", "q", "7", "0", "12", "2041", " ", "  ", "*", ".", "-", "/", "_",
                                           "PTY", "ltd", "Inc", "CORP", "aus", "Card", "XX", "xx9", "visa", "EFTPOS",
                                           "WOOLWORTHS", "Sydney", "HELP.UBER.COM", "é", "É", "ü", "\t", "'"};
  std::string buffer;
  for (int n = 0; n < 4000; ++n) {
    std::string text;
    const size_t count = rng() % (n % 10 == 0 ? 120 : 14);
    for (size_t k = 0; k < count; ++k) text += pieces[rng() % pieces.size()];
    merchantKeyInto(text, buffer);
    ASSERT_EQ(buffer, keyByDefinition(text)) << text;
  }
}

TEST(MerchantKey, CutTo60AndCached) {
  const std::string longText(100, 'a');
  EXPECT_EQ(merchantKey(longText).size(), 60u);
  // The cut keeps the 60th character even when it is a space.
  const std::string spaced = std::string(59, 'b') + " " + std::string(10, 'c');
  EXPECT_EQ(merchantKey(spaced), std::string(59, 'b') + " ");
  // Descriptions of every length, words and numbers dropped far in.
  std::string buffer;
  for (const size_t length : {250u, 255u, 256u, 257u, 400u}) {
    const std::string text = "PTY " + std::string(length - 20, 'd') + " 12 LTD SHOP 99";
    const std::string key = std::string(length - 20, 'd').substr(0, 60);
    EXPECT_EQ(merchantKey(text), key) << length;
    merchantKeyInto(text, buffer);
    EXPECT_EQ(buffer, key) << length;
    // A character beyond ASCII late in a long text.
    merchantKeyInto(text + " Café", buffer);
    EXPECT_EQ(buffer, key) << length;
  }
  clearMerchantCaches();
  EXPECT_EQ(merchantKeyCacheSize(), 0u);
  merchantKey("COLES 1");
  merchantKey("COLES 1");
  EXPECT_EQ(merchantKeyCacheSize(), 1u);
  for (size_t i = 0; i < kMerchantCacheLimit + 10; ++i) merchantKey("SHOP " + std::to_string(i) + "x");
  EXPECT_LE(merchantKeyCacheSize(), kMerchantCacheLimit);
  EXPECT_EQ(merchantKey("WOOLWORTHS 1234 SYDNEY AUS"), "woolworths sydney");
}

TEST(MerchantRules, ShapeOfTheList) {
  const auto& rules = merchantRules();
  EXPECT_EQ(rules.size(), 339u);
  EXPECT_EQ(brandNames().size(), 95u);
  std::vector<std::string> wholeWord;
  std::map<std::string, int> seen;
  for (const auto& r : rules) {
    if (r.wholeWord) wholeWord.push_back(r.match);
    ++seen[r.match];
  }
  EXPECT_EQ(wholeWord, (std::vector<std::string>{"mobil", "stan", "bond"}));
  std::vector<std::string> repeated;
  for (const auto& [m, n] : seen)
    if (n > 1) repeated.push_back(m + "x" + std::to_string(n));
  EXPECT_EQ(repeated, (std::vector<std::string>{"ikeax2", "mikitelx2", "uniqlox2"}));
  // First, last and the texts with a space of their own.
  EXPECT_STREQ(rules.front().match, "coles express");
  EXPECT_STREQ(rules.front().category, "Fuel");
  EXPECT_STREQ(rules.back().match, "interest charge");
  EXPECT_STREQ(rules.back().category, "Fees");
  std::set<std::string> matches;
  for (const auto& r : rules) matches.insert(r.match);
  EXPECT_TRUE(matches.count("uni "));
  EXPECT_TRUE(matches.count(" course"));
  // Every brand and every fallback names a rule.
  for (const auto& b : brandNames()) EXPECT_TRUE(matches.count(b.match)) << b.match;
  for (const auto& f : matchFallbacks()) EXPECT_TRUE(matches.count(f.from)) << f.from;
  EXPECT_EQ(matchFallbacks().size(), 51u);
}

TEST(MerchantRules, WordBoundaries) {
  auto rule = [](const char* match) -> const MerchantRule& {
    for (const auto& r : merchantRules())
      if (std::string_view(r.match) == match) return r;
    throw std::runtime_error(match);
  };
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"stan", "stan", true},
      {"stan", "stan com au", true},
      {"stan", "stanmore bakery", false},  // its own whole-word pattern
      {"tag", "tag heuer", true},
      {"tag", "taglines", false},  // three letters: a whole word only
      {"tag", "etag", false},
      {"iga", "iga", true},
      {"iga", "iga x press", true},
      {"iga", "figaro", false},
      {"iga", "bigapple", false},
      {"agl", "agl energy", true},
      {"agl", "eagle boys", false},
      {"nib", "nib health", true},
      {"nib", "nibbles", false},
      {"rac", "rac wa", true},
      {"rac", "racv", false},
      {"rac", "tracks", false},
      {"racv", "racv insurance", true},
      {"f45", "f45 training", true},
      {"f45", "f450", false},
      {"woolworths", "woolworthsmetro", true},  // longer matches need only a word start
      {"woolworths", "mywoolworths", false},
      {"uni ", "uni melbourne", true},
      {"uni ", "uni", false},  // the space must be followed by a word
      {"uni ", "unit rent", false},
      {" course", "short course", true},
      {" course", "course", false},
      {"7 eleven", "7 eleven bondi", true},
      {"mobil", "mobile plan", false},
      {"mobil", "mobil fuel", true},
      {"bond", "bondi beach", false},
      {"coffee", "coffeeshop", true},
  };
  for (const auto& [match, key, want] : cases) {
    EXPECT_EQ(ruleMatches(rule(match), key), want) << match << " on " << key;
    // The indexed walk agrees with the rule-by-rule test.
    const auto all = matchingRules(key);
    const auto* r = &rule(match);
    bool listed = false;
    for (auto i : all) listed |= &merchantRules()[i] == r;
    if (std::string_view(match) != "uniqlo") EXPECT_EQ(listed, want) << match << " on " << key;
  }
}

// JavaScript's \b over a key is the boundary between [a-z0-9_] and the rest:
// check the hand-written matcher against std::regex on the same pattern.
TEST(MerchantRules, AgreesWithARegularExpressionOverManyKeys) {
  const char* keys[] = {"coles express bondi", "uber eats", "ubereats", "taglines tag", "xiga iga", "f45 f45x",
                        "bp fuel 7 eleven",    "the iconic", "uni sa",  "a course b",   "go to school", "x"};
  for (const auto& r : merchantRules()) {
    std::string m = r.match;
    size_t alnum = 0;
    for (char c : m) alnum += std::isalnum(static_cast<unsigned char>(c)) != 0;
    const std::string pattern = "\\b" + m + ((r.wholeWord || alnum <= 3) ? "\\b" : "");
    const std::regex re(pattern, std::regex::ECMAScript);
    for (const char* k : keys) EXPECT_EQ(ruleMatches(r, k), std::regex_search(k, re)) << m << " on " << k;
  }
}

TEST(MerchantRules, OrderDecides) {
  const CategoryNames defaults(Json::arr({"Food & Drink", "Groceries", "Transport", "Fuel", "Utilities",
                                          "Rent & Housing", "Shopping", "Subscriptions", "Investments", "Savings",
                                          "Tax", "Income", "Uni", "Personal Care", "Travel", "Insurance",
                                          "Gym & Sport", "Miscellaneous", "Transfer"}));
  struct Case {
    const char* description;
    const char* category;  // nullptr: none
    const char* brand;          // the suggestion's name: the matching rule's brand
    const char* key = nullptr;  // brandOf, when it differs (the first rule with a brand)
  };
  const Case cases[] = {
      {"COLES EXPRESS 123", "Fuel", "Coles Express"},
      {"COLES 4567 BONDI JUNCTION", "Groceries", "Coles"},
      {"UBER *EATS PENDING", "Food & Drink", "Uber Eats"},
      {"UBEREATS", "Transport", "Uber"},  // "uber eats" needs the words apart
      {"UBER EATS SYDNEY", "Food & Drink", "Uber Eats"},
      {"UBER ONE MEMBERSHIP", "Subscriptions", nullptr, "Uber"},
      {"UBER *TRIP", "Transport", "Uber"},
      {"NETFLIX.COM", "Subscriptions", "Netflix"},  // Entertainment is no category: the match's own list
      {"STEAM GAMES", "Shopping", nullptr},
      {"BUPA HEALTH", "Insurance", "Bupa"},
      {"ANYTIME FITNESS CROWS NEST", "Gym & Sport", "Anytime Fitness"},
      {"AUSTRALIAN TAX OFFICE", "Tax", nullptr},
      {"ATO PAYMENT", "Tax", nullptr},
      {"MEDICARE BENEFIT", nullptr, nullptr},  // Health is no category and has no list
      {"PETBARN PTY LTD", "Miscellaneous", nullptr},
      {"CHEMIST WAREHOUSE 123", "Personal Care", "Chemist Warehouse"},
      {"SHELL COLES EXPRESS", "Fuel", "Coles Express"},
      {"HOTEL CALIFORNIA", "Food & Drink", nullptr},
      {"AGL SALES PTY LTD", "Utilities", "AGL"},
      {"SYDNEY WATER", "Utilities", nullptr},
      {"UNI MELBOURNE FEES", "Uni", nullptr},
      {"WOOLWORTHS INSURANCE", "Groceries", "Woolworths"},  // the grocer comes first
      {"ZZZ UNKNOWN SHOP", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::string key = merchantKey(c.description);
    auto s = listSuggestion(key, defaults);
    if (!c.category) {
      EXPECT_FALSE(s.has_value()) << c.description << " -> " << (s ? s->category : "");
      continue;
    }
    ASSERT_TRUE(s.has_value()) << c.description;
    EXPECT_EQ(s->category, c.category) << c.description;
    EXPECT_EQ(s->name.value_or(""), c.brand ? c.brand : "") << c.description;
    const char* brand = c.key ? c.key : c.brand;
    EXPECT_EQ(brandOf(key).value_or(""), brand ? brand : "") << c.description;
  }
}

TEST(MerchantRules, CandidatesFallBackWhenACategoryIsGone) {
  const std::string key = merchantKey("NETFLIX.COM");
  // Subscriptions deleted: nothing else on the list for netflix.
  EXPECT_FALSE(listSuggestion(key, CategoryNames(Json::arr({"Shopping", "Groceries"}))).has_value());
  // A custom category named like the rule's own wins, compared without case.
  auto custom = listSuggestion(key, CategoryNames(Json::arr({"entertainment", "Subscriptions"})));
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->category, "entertainment");
  // Fuel deleted: the Fuel rule's fallback is Transport.
  auto fuel = listSuggestion(merchantKey("CALTEX WOOLLOOMOOLOO"), CategoryNames(Json::arr({"Transport"})));
  ASSERT_TRUE(fuel);
  EXPECT_EQ(fuel->category, "Transport");
  EXPECT_EQ(fuel->name.value_or(""), "Caltex");
  // A matching rule without a usable candidate does not stop the walk:
  // "coles insurance" meets the Groceries rule first, then Insurance.
  auto ins = listSuggestion(merchantKey("COLES INSURANCE"), CategoryNames(Json::arr({"Insurance"})));
  ASSERT_TRUE(ins);
  EXPECT_EQ(ins->category, "Insurance");
  EXPECT_FALSE(ins->name.has_value());  // the insurance rule has no brand of its own
  EXPECT_EQ(brandOf(merchantKey("COLES INSURANCE")).value_or(""), "Coles");
  EXPECT_FALSE(listSuggestion("", CategoryNames(Json::arr({"Groceries"}))).has_value());
  EXPECT_FALSE(listSuggestion("coles", CategoryNames()).has_value());
}

TEST(MerchantRules, TransferPayments) {
  const std::pair<const char*, bool> cases[] = {
      {"transfer to rent account", true},
      {"osko payment jane citizen", true},
      {"payid mary smith", true},
      {"npp credit", true},
      {"pay anyone bob", true},
      {"payment sent to john", true},
      {"payment to", true},
      {"tfr savings", true},
      {"internet transfer", true},
      {"payments john to", false},  // "payment" must be a whole word
      {"to payment", false},
      {"bpay payment to agl", false},
      {"direct debit payment to telstra", false},
      {"transfer bpay", false},
      {"coles", false},
      {"osko direct debits", true},  // "direct debit" as a whole word only
  };
  for (const auto& [key, want] : cases) {
    EXPECT_EQ(isTransferPayment(key), want) << key;
    // A key goes through its words; any other text through \b: they agree.
    EXPECT_EQ(isTransferPayment(std::string(key) + "."), want) << key;
  }
  EXPECT_FALSE(brandOf("transfer to coles").has_value());
  const CategoryNames cats(Json::arr({"Rent & Housing", "Savings", "Groceries"}));
  EXPECT_EQ(listSuggestion("transfer to rent account", cats)->category, "Rent & Housing");
  EXPECT_EQ(listSuggestion("osko to savings", cats)->category, "Savings");
  EXPECT_FALSE(listSuggestion("transfer to coles", cats).has_value());
  EXPECT_FALSE(listSuggestion("transfer to rent account", CategoryNames(Json::arr({"Groceries"}))).has_value());
}

TEST(MerchantRules, ReadsAsTransfer) {
  EXPECT_TRUE(readsAsTransfer("Transfer to savings"));
  EXPECT_TRUE(readsAsTransfer("XFER 1234"));
  EXPECT_FALSE(readsAsTransfer("Transfer salary ACME"));
  EXPECT_FALSE(readsAsTransfer("Transfer for rent"));
  EXPECT_FALSE(readsAsTransfer("TFRA"));
  EXPECT_FALSE(readsAsTransfer("Coles"));
}

}  // namespace
}  // namespace tolvar
