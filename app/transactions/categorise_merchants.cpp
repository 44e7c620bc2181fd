#include "transactions/categorise_merchants.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "core/js_text.hpp"

namespace tolvar {
namespace {

bool isWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `\b` at position i of text: a word character on exactly one side.
bool boundaryAt(std::string_view text, size_t i) {
  const bool before = i > 0 && isWordByte(static_cast<unsigned char>(text[i - 1]));
  const bool after = i < text.size() && isWordByte(static_cast<unsigned char>(text[i]));
  return before != after;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsAt(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (lowerAscii(text[at + i]) != lowerAscii(word[i])) return false;
  return true;
}

constexpr std::array<std::string_view, 9> kFillerWords{"pty", "ltd", "inc", "corp", "aus", "card", "xx", "visa", "eftpos"};

bool isFiller(std::string_view word) {
  for (auto f : kFillerWords)
    if (word == f) return true;
  return false;
}

// Transparent hashing, so a lookup by view makes no string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// Descriptions and keys, each to the entry of its key; both are emptied
// together, so an entry reached from a description is always current.
TextMap<std::shared_ptr<const MerchantEntry>>& descriptionCache() {
  static TextMap<std::shared_ptr<const MerchantEntry>> c;
  return c;
}
TextMap<std::shared_ptr<const MerchantEntry>>& keyCache() {
  static TextMap<std::shared_ptr<const MerchantEntry>> c;
  return c;
}
uint32_t nextEntryId = 1;
uint64_t generations = 0;

size_t alnumCount(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) ++n;
  return n;
}

// The rules by the first character of their match, and whether each must
// also end at a word boundary.
struct RuleIndex {
  std::array<std::vector<uint16_t>, 256> byFirst;
  std::vector<bool> needEnd;
  std::vector<const char*> brand;
  std::vector<std::vector<std::string>> candidates;  // lower-cased
  RuleIndex() {
    const auto& rules = merchantRules();
    for (size_t i = 0; i < rules.size(); ++i) {
      std::string_view m = rules[i].match;
      byFirst[static_cast<unsigned char>(lowerAscii(m[0]))].push_back(static_cast<uint16_t>(i));
      needEnd.push_back(rules[i].wholeWord || alnumCount(m) <= 3);
      brand.push_back(brandOfMatch(m));
      std::vector<std::string> lowered;
      for (auto c : ruleCandidates(rules[i])) lowered.push_back(jsToLowerCase(c));
      candidates.push_back(std::move(lowered));
    }
  }
};
const RuleIndex& ruleIndex() {
  static const RuleIndex index;
  return index;
}

void makeRoom() {
  if (descriptionCache().size() >= kMerchantCacheLimit || keyCache().size() >= kMerchantCacheLimit)
    clearMerchantCaches();
}

std::shared_ptr<const MerchantEntry> entryForKey(std::string key) {
  auto& cache = keyCache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto entry = std::make_shared<MerchantEntry>();
  entry->id = nextEntryId++;
  entry->rules = matchingRules(key);
  entry->transfer = isTransferPayment(key);
  if (!key.empty() && !entry->transfer) {
    const RuleIndex& index = ruleIndex();
    for (uint16_t r : entry->rules)
      if (index.brand[r]) {
        entry->brand = index.brand[r];
        break;
      }
  }
  entry->key = std::move(key);
  std::shared_ptr<const MerchantEntry> shared = std::move(entry);
  cache.emplace(shared->key, shared);
  return shared;
}

}  // namespace

std::string merchantKeyUncached(std::string_view description) {
  bool ascii = true;
  for (char c : description)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  std::string text = ascii ? asciiLower(description) : jsToLowerCase(description);
  for (char& c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ')) c = ' ';
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && text[i] == ' ') ++i;
    if (i == n) break;
    const size_t start = i;
    bool digits = true;
    while (i < n && text[i] != ' ') {
      if (text[i] < '0' || text[i] > '9') digits = false;
      ++i;
    }
    std::string_view word(text.data() + start, i - start);
    // A number that opens the text is part of the name (7-Eleven, 1300 numbers
    // aside); any other whole number is a store, terminal or card number.
    if (digits && start != 0) continue;
    if (isFiller(word)) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  if (out.size() > 60) out.resize(60);
  return out;
}

const MerchantEntry& merchantEntry(std::string_view description) {
  auto& cache = descriptionCache();
  if (auto it = cache.find(description); it != cache.end()) return *it->second;
  makeRoom();
  auto entry = entryForKey(merchantKeyUncached(description));
  return *cache.emplace(std::string(description), std::move(entry)).first->second;
}

const MerchantEntry& merchantKeyEntry(std::string_view key) {
  auto& cache = keyCache();
  if (auto it = cache.find(key); it != cache.end()) return *it->second;
  makeRoom();
  // Kept alive by the key cache until the caches are emptied.
  return *entryForKey(std::string(key));
}

std::string merchantKey(std::string_view description) { return merchantEntry(description).key; }

void clearMerchantCaches() {
  descriptionCache().clear();
  keyCache().clear();
}

size_t merchantKeyCacheSize() { return descriptionCache().size(); }
size_t merchantKeyCount() { return keyCache().size(); }

size_t findWord(std::string_view text, std::string_view word, size_t from) {
  if (word.empty()) return std::string_view::npos;
  for (size_t at = from; at + word.size() <= text.size(); ++at)
    if (equalsAt(text, at, word) && boundaryAt(text, at) && boundaryAt(text, at + word.size())) return at;
  return std::string_view::npos;
}

bool hasWord(std::string_view text, std::string_view word) { return findWord(text, word) != std::string_view::npos; }

bool ruleMatches(const MerchantRule& rule, std::string_view key) {
  const std::string_view m = rule.match;
  const bool needEnd = rule.wholeWord || alnumCount(m) <= 3;
  for (size_t at = 0; at + m.size() <= key.size(); ++at)
    if (equalsAt(key, at, m) && boundaryAt(key, at) && (!needEnd || boundaryAt(key, at + m.size()))) return true;
  return false;
}

std::vector<uint16_t> matchingRules(std::string_view key) {
  const RuleIndex& index = ruleIndex();
  const auto& rules = merchantRules();
  std::vector<uint16_t> out;
  for (size_t p = 0; p < key.size(); ++p) {
    if (!boundaryAt(key, p)) continue;
    for (uint16_t r : index.byFirst[static_cast<unsigned char>(lowerAscii(key[p]))]) {
      const std::string_view m = rules[r].match;
      if (equalsAt(key, p, m) && (!index.needEnd[r] || boundaryAt(key, p + m.size()))) out.push_back(r);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

const char* brandOfMatch(std::string_view match) {
  for (const auto& b : brandNames())
    if (match == b.match) return b.name;
  return nullptr;
}

std::vector<std::string_view> ruleCandidates(const MerchantRule& rule) {
  std::vector<std::string_view> out{rule.category};
  bool own = false;
  for (const auto& f : matchFallbacks())
    if (std::string_view(rule.match) == f.from) {
      out.push_back(f.category);
      own = true;
    }
  if (!own)
    for (const auto& f : categoryFallbacks())
      if (std::string_view(rule.category) == f.from) out.push_back(f.category);
  return out;
}

bool hasTransferWords(std::string_view text) {
  for (size_t at = 0; at + 8 <= text.size(); ++at)
    if (equalsAt(text, at, "transfer")) return true;
  for (auto w : {"tfr", "trf", "tfer", "xfer", "trnsfr"})
    if (hasWord(text, w)) return true;
  return false;
}

bool readsAsTransfer(std::string_view description) {
  if (!hasTransferWords(description)) return false;
  for (auto w : {"salary", "salaries", "payroll", "wage", "wages", "payslip", "pay slip", "rent", "invoice", "inv",
                 "board", "bond"})
    if (hasWord(description, w)) return false;
  return true;
}

bool isTransferPayment(std::string_view key) {
  bool transfer = hasTransferWords(key);
  for (auto w : {"osko", "payid", "npp", "pay anyone"})
    if (!transfer && hasWord(key, w)) transfer = true;
  if (!transfer) {
    const size_t payment = findWord(key, "payment");
    transfer = payment != std::string_view::npos && findWord(key, "to", payment + 7) != std::string_view::npos;
  }
  if (!transfer) return false;
  // A bill paid through BPAY or taken by direct debit goes to a merchant.
  return !hasWord(key, "bpay") && !hasWord(key, "direct debit");
}

std::optional<std::string> brandOf(std::string_view key) {
  if (key.empty()) return std::nullopt;
  const MerchantEntry& entry = merchantKeyEntry(key);
  if (!entry.brand) return std::nullopt;
  return std::string(entry.brand);
}

CategoryNames::CategoryNames(const Json& categories) : generation_(++generations) {
  if (!categories.isArray()) return;
  for (const Json& c : categories.items()) {
    const Json& name = c.isObject() ? c.get("name") : c;
    if (!name.isString() || name.asString().empty()) continue;
    names_.push_back(name.asString());
    byLower_.emplace(jsToLowerCase(name.asString()), names_.size() - 1);
  }
}

const std::string* CategoryNames::find(std::string_view name) const { return findLower(jsToLowerCase(name)); }

const std::string* CategoryNames::findLower(const std::string& lowered) const {
  auto it = byLower_.find(lowered);
  return it == byLower_.end() ? nullptr : &names_[it->second];
}

bool CategoryNames::hasExactly(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

Json listSuggestionJson(const std::optional<ListSuggestion>& s) {
  if (!s) return Json();
  return Json::obj({{"category", s->category}, {"name", s->name ? Json(*s->name) : Json()}});
}

std::optional<ListSuggestion> listSuggestion(std::string_view key, const CategoryNames& categories) {
  if (key.empty() || categories.empty()) return std::nullopt;
  return listSuggestion(merchantKeyEntry(key), categories);
}

namespace {
std::optional<ListSuggestion> suggestionOf(const MerchantEntry& entry, const CategoryNames& categories);
}  // namespace

const std::optional<ListSuggestion>& listSuggestion(const MerchantEntry& entry, const CategoryNames& categories) {
  if (entry.suggestionFor != categories.generation()) {
    entry.suggestion = suggestionOf(entry, categories);
    entry.suggestionFor = categories.generation();
  }
  return entry.suggestion;
}

namespace {

std::optional<ListSuggestion> suggestionOf(const MerchantEntry& entry, const CategoryNames& categories) {
  const std::string& key = entry.key;
  if (key.empty() || categories.empty()) return std::nullopt;
  const MerchantEntry* facts = &entry;
  if (facts->transfer) {
    // Money sent on to a landlord or to savings still says what it was for.
    const char* wanted = hasWord(key, "rent") ? "Rent & Housing"
                         : (hasWord(key, "saving") || hasWord(key, "savings")) ? "Savings"
                                                                                : nullptr;
    if (!wanted) return std::nullopt;
    const std::string* have = categories.find(wanted);
    if (!have) return std::nullopt;
    return ListSuggestion{*have, std::nullopt};
  }
  const RuleIndex& index = ruleIndex();
  for (uint16_t r : facts->rules)
    for (const std::string& candidate : index.candidates[r])
      if (const std::string* have = categories.findLower(candidate)) {
        std::optional<std::string> name;
        if (index.brand[r]) name = index.brand[r];
        return ListSuggestion{*have, name};
      }
  return std::nullopt;
}

}  // namespace

}  // namespace tolvar
