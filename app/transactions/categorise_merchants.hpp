// Merchant keys and the built-in merchant list: the key a statement
// description reduces to, whether the rules name a brand or propose a
// category for it, and whether it reads as a payment to another person or
// account (which no merchant rule should name).
//
// Word boundaries are JavaScript's `\b`: a word character is a letter, a
// digit or "_" (ASCII). Keys hold only a-z, 0-9 and single spaces, so the
// boundary between a letter and a space is all that ever decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "transactions/categorise_rules.hpp"

namespace tolvar {

struct ListSuggestion {
  std::string category;
  std::optional<std::string> name;  // the brand
};

// What the rules say about one merchant key, worked out once per key.
struct MerchantEntry {
  std::string key;
  uint32_t id = 0;              // distinct for every key until the caches are emptied
  std::vector<uint16_t> rules;  // the matching rules, in rule order
  bool transfer = false;
  const char* brand = nullptr;
  // The list suggestion for the last category list asked about.
  mutable uint64_t suggestionFor = 0;
  mutable std::optional<ListSuggestion> suggestion;
};

// The merchant key of a description: lower-case, a-z 0-9 and spaces only,
// whole-word numbers dropped (except one that starts the text), filler words
// ("pty", "ltd", "visa"...) dropped, spaces collapsed, trimmed, 60 characters
// at most. Remembered for the next 50,000 descriptions.
std::string merchantKey(std::string_view description);
std::string merchantKeyUncached(std::string_view description);
// The same key written into `out`, whose storage is reused: for passes that
// work out the key of every row.
void merchantKeyInto(std::string_view description, std::string& out);
// The entry of a description's key, or of a key. The reference holds until
// the next call with a description or key not seen before (which may empty
// the caches): read what is needed at once.
const MerchantEntry& merchantEntry(std::string_view description);
const MerchantEntry& merchantKeyEntry(std::string_view key);
inline constexpr size_t kMerchantCacheLimit = 50000;
// For passes over many descriptions (the views' columns): call
// startBulkKeys() once first, then bulkEntryIndex per description; indices
// stay valid for the whole pass, and until merchantCacheEpoch() changes.
void startBulkKeys();
uint32_t bulkEntryIndex(std::string_view description);
const MerchantEntry& entryAt(uint32_t index);
uint64_t merchantCacheEpoch();
// Forgets every remembered key and rule match (cold timings, tests).
void clearMerchantCaches();
size_t merchantKeyCacheSize();  // descriptions remembered
size_t merchantKeyCount();      // distinct keys among them

// JavaScript's /\bword\b/i over `text` (the word may hold spaces).
bool hasWord(std::string_view text, std::string_view word);
// Where /\bword\b/i first matches at or after `from`; npos when it does not.
size_t findWord(std::string_view text, std::string_view word, size_t from = 0);

// Whether one rule matches a key: its own whole-word pattern, else its match
// at a word start and, for matches of at most three letters and digits, at a
// word end too.
bool ruleMatches(const MerchantRule& rule, std::string_view key);
// The indices of the rules that match, in rule order.
std::vector<uint16_t> matchingRules(std::string_view key);
// The brand name of a rule's match, or nullptr.
const char* brandOfMatch(std::string_view match);
// The categories a rule proposes, best first: its own, then its match's
// fallback or else its category's.
std::vector<std::string_view> ruleCandidates(const MerchantRule& rule);

// Description words that say the money went to a person or an account of
// the user's: "transfer", "tfr", "xfer"... (no exclusions).
bool hasTransferWords(std::string_view text);
// hasTransferWords, unless the text names pay, rent, an invoice, board or a bond.
bool readsAsTransfer(std::string_view description);
bool isTransferPayment(std::string_view key);

std::optional<std::string> brandOf(std::string_view key);

// The user's category names, looked up without regard to case.
class CategoryNames {
 public:
  CategoryNames() = default;
  // Names as texts or as {name} objects.
  explicit CategoryNames(const Json& categories);
  // Answers remembered for it point into its own names: not copied.
  CategoryNames(const CategoryNames&) = delete;
  CategoryNames& operator=(const CategoryNames&) = delete;
  bool empty() const { return names_.empty(); }
  // The user's own spelling of the name, or nullptr.
  const std::string* find(std::string_view name) const;
  const std::string* findLower(const std::string& lowered) const;
  // Exactly one of the names (as written).
  bool hasExactly(std::string_view name) const;
  const std::vector<std::string>& names() const { return names_; }
  // Distinct for every list made, so answers can be remembered per list.
  uint64_t generation() const { return generation_; }
  // The category a rule leads to with these names, found by `find` once.
  template <class Find>
  const std::string* choiceForRule(size_t rule, Find find) const {
    if (rule >= ruleChoice_.size()) ruleChoice_.resize(rule + 1, nullptr), ruleKnown_.resize(rule + 1, false);
    if (!ruleKnown_[rule]) {
      ruleChoice_[rule] = find();
      ruleKnown_[rule] = true;
    }
    return ruleChoice_[rule];
  }

 private:
  uint64_t generation_ = 0;
  mutable std::vector<const std::string*> ruleChoice_;
  mutable std::vector<bool> ruleKnown_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, size_t> byLower_;
};

Json listSuggestionJson(const std::optional<ListSuggestion>& s);
std::optional<ListSuggestion> listSuggestion(std::string_view key, const CategoryNames& categories);
const std::optional<ListSuggestion>& listSuggestion(const MerchantEntry& entry, const CategoryNames& categories);

}  // namespace tolvar
