#include "transactions/categorise_merchants.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "core/js_text.hpp"
#include "transactions/categorise_text_table.hpp"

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

// A word of up to six bytes as one number, its length in the top byte:
// equal numbers are equal words. The filler test runs for every word of
// every description, and comparing texts is a call into a slow loop in
// WebAssembly; comparing nine numbers is not.
constexpr uint64_t packedWord(std::string_view w) {
  uint64_t v = static_cast<uint64_t>(w.size()) << 56;
  for (size_t i = 0; i < w.size(); ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(w[i])) << (8 * i);
  return v;
}
constexpr std::array<uint64_t, kFillerWords.size()> kFillerPacked = [] {
  std::array<uint64_t, kFillerWords.size()> out{};
  for (size_t i = 0; i < kFillerWords.size(); ++i) out[i] = packedWord(kFillerWords[i]);
  return out;
}();

bool isFiller(std::string_view word) {
  if (word.size() < 2 || word.size() > 6) return false;
  const uint64_t v = packedWord(word);
  for (const uint64_t f : kFillerPacked)
    if (v == f) return true;
  return false;
}

// Descriptions and keys, each to the index of its key's entry. All are
// emptied together, so an index is valid until the next emptying.
struct MerchantCaches {
  TextTable descriptions;
  TextTable keys;
  std::deque<MerchantEntry> entries;  // grows in blocks; addresses stay put
  uint64_t epoch = 1;
};
MerchantCaches& caches() {
  static MerchantCaches c;
  return c;
}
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
  // By the first two characters of the match, folded to a-z, 0-9, space
  // and "other" (every match has two characters at least).
  static size_t fold(char c) {
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'z') return static_cast<size_t>(c - 'a');
    if (c >= '0' && c <= '9') return static_cast<size_t>(26 + c - '0');
    return c == ' ' ? 36 : 37;
  }
  std::array<std::vector<uint16_t>, 38 * 38> byFirst;
  std::vector<bool> needEnd;
  std::vector<const char*> brand;
  std::vector<std::vector<std::string>> candidates;  // lower-cased
  RuleIndex() {
    const auto& rules = merchantRules();
    for (size_t i = 0; i < rules.size(); ++i) {
      std::string_view m = rules[i].match;
      byFirst[fold(m[0]) * 38 + fold(m[1])].push_back(static_cast<uint16_t>(i));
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
  MerchantCaches& c = caches();
  if (c.descriptions.size() >= kMerchantCacheLimit || c.keys.size() >= kMerchantCacheLimit) clearMerchantCaches();
}

uint32_t entryIndexForKey(std::string_view key) {
  MerchantCaches& c = caches();
  const uint64_t h = textHash(key);
  if (auto found = c.keys.find(key, h)) return *found;
  const uint32_t at = static_cast<uint32_t>(c.entries.size());
  MerchantEntry& entry = c.entries.emplace_back();
  entry.key = std::string(key);
  entry.id = at + 1;
  entry.rules = matchingRules(key);
  entry.transfer = isTransferPayment(key);
  if (!key.empty() && !entry.transfer) {
    const RuleIndex& index = ruleIndex();
    for (uint16_t r : entry.rules)
      if (index.brand[r]) {
        entry.brand = index.brand[r];
        break;
      }
  }
  c.keys.insert(key, h, at);
  return at;
}

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Eight bytes as one number: the high bit of each byte, and for bytes
// below 0x80, the high bit set where the byte is at least `c` (c <= 0x80:
// no byte borrows from the next).
constexpr uint64_t kHighBits = 0x8080808080808080ull;
inline uint64_t bytesAtLeast(uint64_t x, unsigned c) { return ((x | kHighBits) - 0x0101010101010101ull * c) & kHighBits; }

// The key of a text of ASCII characters, written into `out` in one pass;
// false (and `out` unspecified) when the text holds other characters, which
// take JavaScript's full lower-casing first.
bool writeAsciiKey(std::string_view d, std::string& out) {
  // Each byte as it enters the key: a lower-case letter or a digit, 0 for a
  // separator, 1 for a byte of a character beyond ASCII.
  static const std::array<char, 256> classes = [] {
    std::array<char, 256> t{};
    for (int c = 128; c < 256; ++c) t[c] = 1;
    for (char c = 'a'; c <= 'z'; ++c) t[static_cast<unsigned char>(c)] = c;
    for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned char>(c)] = static_cast<char>(c - 'A' + 'a');
    for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = c;
    return t;
  }();
  // The key is never longer than the description. Most descriptions are
  // short: their key is written on the stack and copied once, so `out` is
  // neither grown (and filled) nor cut for each of them.
  const size_t n = d.size();
  const char* const s = d.data();
  char local[256];
  if (n >= sizeof local) out.resize(n + 1);
  char* const o = n < sizeof local ? local : out.data();
  size_t len = 0;
  size_t i = 0;
  while (i < n) {
    char k;
    while (i < n && (k = classes[static_cast<unsigned char>(s[i])]) <= 1) {
      if (k == 1) return false;
      ++i;
    }
    if (i == n) break;
    const size_t start = i, mark = len;
    if (len) o[len++] = ' ';
    const size_t wordAt = len;
    bool digits = true;
    // Eight bytes at a time while the word's bytes are ASCII: letters and
    // digits lower-cased together (setting the 0x20 bit leaves digits as
    // they are), up to the first byte that is neither. The eight bytes are
    // within the text, so writing all eight stays within the key's room.
    while (i + 8 <= n) {
      uint64_t x;
      std::memcpy(&x, s + i, 8);
      if (x & kHighBits) break;
      const uint64_t digit = bytesAtLeast(x, '0') & ~bytesAtLeast(x, '9' + 1);
      const uint64_t alnum = digit | (bytesAtLeast(x, 'A') & ~bytesAtLeast(x, 'Z' + 1)) |
                             (bytesAtLeast(x, 'a') & ~bytesAtLeast(x, 'z' + 1));
      const uint64_t lowered = x | 0x2020202020202020ull;
      std::memcpy(o + len, &lowered, 8);
      if (alnum == kHighBits) {
        digits = digits && digit == kHighBits;
        i += 8;
        len += 8;
        continue;
      }
      const unsigned m = static_cast<unsigned>(__builtin_ctzll(~alnum & kHighBits)) / 8;
      const uint64_t within = m ? kHighBits >> (8 * (8 - m)) : 0;
      digits = digits && (digit & within) == within;
      i += m;
      len += m;
      break;
    }
    while (i < n && (k = classes[static_cast<unsigned char>(s[i])]) > 1) {
      digits = digits && k <= '9';
      o[len++] = k;
      ++i;
    }
    if (i < n && classes[static_cast<unsigned char>(s[i])] == 1) return false;
    if ((digits && start != 0) || isFiller(std::string_view(o + wordAt, len - wordAt))) len = mark;
  }
  const size_t kept = std::min<size_t>(len, 60);
  if (o == local) out.assign(local, kept);
  else out.resize(kept);
  return true;
}

}  // namespace

std::string merchantKeyUncached(std::string_view description) {
  std::string fast;
  if (writeAsciiKey(description, fast)) return fast;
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

void merchantKeyInto(std::string_view description, std::string& out) {
  if (!writeAsciiKey(description, out)) out = merchantKeyUncached(description);
}

const MerchantEntry& merchantEntry(std::string_view description) {
  MerchantCaches& c = caches();
  const uint64_t h = textHash(description);
  if (auto found = c.descriptions.find(description, h)) return c.entries[*found];
  makeRoom();
  const uint32_t at = entryIndexForKey(merchantKeyUncached(description));
  c.descriptions.insert(description, h, at);
  return c.entries[at];
}

const MerchantEntry& merchantKeyEntry(std::string_view key) {
  makeRoom();
  return caches().entries[entryIndexForKey(key)];
}

uint32_t bulkEntryIndex(std::string_view description) {
  static std::string key;
  if (!writeAsciiKey(description, key)) key = merchantKeyUncached(description);
  return entryIndexForKey(key);
}

const MerchantEntry& entryAt(uint32_t index) { return caches().entries[index]; }

uint64_t merchantCacheEpoch() { return caches().epoch; }

void startBulkKeys() { makeRoom(); }

std::string merchantKey(std::string_view description) { return merchantEntry(description).key; }

void clearMerchantCaches() {
  MerchantCaches& c = caches();
  c.descriptions.clear();
  c.keys.clear();
  c.entries.clear();
  ++c.epoch;
}

size_t merchantKeyCacheSize() { return caches().descriptions.size(); }
size_t merchantKeyCount() { return caches().keys.size(); }

size_t findWord(std::string_view text, std::string_view word, size_t from) {
  if (word.empty()) return std::string_view::npos;
  const char first = lowerAscii(word[0]);
  for (size_t at = from; at + word.size() <= text.size(); ++at)
    if (lowerAscii(text[at]) == first && equalsAt(text, at, word) && boundaryAt(text, at) &&
        boundaryAt(text, at + word.size()))
      return at;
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
  out.reserve(4);
  for (size_t p = 0; p < key.size(); ++p) {
    if (!boundaryAt(key, p)) continue;
    if (p + 1 >= key.size()) break;
    for (uint16_t r : index.byFirst[RuleIndex::fold(key[p]) * 38 + RuleIndex::fold(key[p + 1])]) {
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

using namespace std::string_view_literals;

bool hasTransferWords(std::string_view text) {
  for (size_t at = 0; at + 8 <= text.size(); ++at)
    if (lowerAscii(text[at]) == 't' && equalsAt(text, at, "transfer"sv)) return true;
  for (auto w : {"tfr"sv, "trf"sv, "tfer"sv, "xfer"sv, "trnsfr"sv})
    if (hasWord(text, w)) return true;
  return false;
}

bool readsAsTransfer(std::string_view description) {
  if (!hasTransferWords(description)) return false;
  for (auto w : {"salary"sv, "salaries"sv, "payroll"sv, "wage"sv, "wages"sv, "payslip"sv, "pay slip"sv, "rent"sv,
                 "invoice"sv, "inv"sv, "board"sv, "bond"sv})
    if (hasWord(description, w)) return false;
  return true;
}

namespace {

// The whole-word tests of isTransferPayment on a key's words (a-z, 0-9,
// single spaces: every word boundary is a space or an end).
bool keyIsTransferPayment(std::string_view key) {
  bool transfer = key.find("transfer"sv) != std::string_view::npos;
  bool payment = false, bpay = false, direct = false;
  std::string_view previous;
  size_t i = 0;
  while (i < key.size()) {
    size_t j = key.find(' ', i);
    if (j == std::string_view::npos) j = key.size();
    const std::string_view w = key.substr(i, j - i);
    if (w == "tfr"sv || w == "trf"sv || w == "tfer"sv || w == "xfer"sv || w == "trnsfr"sv || w == "osko"sv ||
        w == "payid"sv || w == "npp"sv || (w == "anyone"sv && previous == "pay"sv) || (payment && w == "to"sv))
      transfer = true;
    if (w == "payment"sv) payment = true;
    if (w == "bpay"sv) bpay = true;
    if (w == "debit"sv && previous == "direct"sv) direct = true;
    previous = w;
    i = j + 1;
  }
  return transfer && !bpay && !direct;
}

bool isKeyShaped(std::string_view s) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ' ') {
      if (s[i - 1] == ' ') return false;
    } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool isTransferPayment(std::string_view key) {
  if (isKeyShaped(key)) return keyIsTransferPayment(key);
  bool transfer = hasTransferWords(key);
  for (auto w : {"osko"sv, "payid"sv, "npp"sv, "pay anyone"sv})
    if (!transfer && hasWord(key, w)) transfer = true;
  if (!transfer) {
    const size_t payment = findWord(key, "payment"sv);
    transfer = payment != std::string_view::npos && findWord(key, "to"sv, payment + 7) != std::string_view::npos;
  }
  if (!transfer) return false;
  // A bill paid through BPAY or taken by direct debit goes to a merchant.
  return !hasWord(key, "bpay"sv) && !hasWord(key, "direct debit"sv);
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
  for (uint16_t r : facts->rules) {
    // Which of the rule's candidates the user has, worked out once per list.
    const std::string* have = categories.choiceForRule(r, [&]() -> const std::string* {
      for (const std::string& candidate : index.candidates[r])
        if (const std::string* found = categories.findLower(candidate)) return found;
      return nullptr;
    });
    if (!have) continue;
    std::optional<std::string> name;
    if (index.brand[r]) name = index.brand[r];
    return ListSuggestion{*have, name};
  }
  return std::nullopt;
}

}  // namespace

}  // namespace tolvar
