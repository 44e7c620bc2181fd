#include "planning/recurring.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/js_text.hpp"
#include "core/ops.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/categorise_text_table.hpp"
#include "transactions/ledger_columns.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

namespace {

constexpr std::array<Cadence, 5> kCadences = {{
    {"weekly", "Weekly", 7, 6, 8, 0, 52},
    {"fortnightly", "Fortnightly", 14, 12, 16, 0, 26},
    {"monthly", "Monthly", 30, 26, 35, 1, 12},
    {"quarterly", "Quarterly", 91, 84, 97, 3, 4},
    {"yearly", "Yearly", 365, 350, 380, 12, 1},
}};

// A payee pattern: a text found anywhere, or as a whole word.
struct Pattern {
  const char* text;
  bool word;
};

const Pattern kBillPatterns[] = {
    // water
    {"sydney water", false}, {"yarra valley", false}, {"sa water", false}, {"unitywater", false},
    {"urban utilities", false}, {"water corp", false},
    // energy
    {"agl", true}, {"origin energy", false}, {"energyaustralia", false}, {"alinta", false}, {"red energy", false},
    {"momentum energy", false}, {"simply energy", false}, {"powershop", false},
    // telecommunications
    {"telstra", false}, {"optus", false}, {"vodafone", false}, {"tpg", true}, {"aussie broadband", false},
    {"belong", false}, {"iinet", false}, {"superloop", false}, {"more telecom", false}, {"dodo", true},
    {"exetel", false}, {"tangerine", false}, {"amaysim", false}, {"boost mobile", false}, {"kogan mobile", false},
    // insurance and health cover
    {"nrma", true}, {"aami", true}, {"allianz", false}, {"budget direct", false}, {"racv", true}, {"racq", true},
    {"bupa", true}, {"medibank", false}, {"hcf", true}, {"nib health", false},
    // council, property and tax
    {"council", false}, {"rates", true}, {"strata", false}, {"owners corp", false}, {"body corporate", false},
    {"land tax", false}, {"ato", true}, {"australian taxation", false},
    // rent
    {"rent", true}, {"property mgmt", false}, {"property management", false}, {"real estate", false},
    // loans
    {"loan repayment", false}, {"mortgage", false}, {"home loan", false}, {"repayment", true}, {"hecs", false},
    {"help debt", false},
};

const Pattern kSubscriptionPatterns[] = {
    // streaming and audio
    {"netflix", false}, {"spotify", false}, {"disney", false}, {"binge", false}, {"stan", true}, {"kayo", true},
    {"paramount", false}, {"prime video", false}, {"youtube premium", false}, {"audible", false},
    // software and storage ("apple.com" and "applecom" are matched on their own)
    {"apple services", false}, {"itunes", false}, {"google storage", false}, {"google one", false},
    {"microsoft 365", false}, {"adobe", false}, {"dropbox", false}, {"icloud", false},
    // memberships and games
    {"patreon", false}, {"substack", false}, {"nintendo", false}, {"playstation", false}, {"xbox", true},
    {"steam", true}, {"openai", false}, {"anthropic", false}, {"claude", false},
    // gyms
    {"fitness first", false}, {"anytime fitness", false}, {"f45", true}, {"goodlife", false},
    {"plus fitness", false}, {"gym", true},
};

const char* const kEverydayCategories[] = {"Groceries", "Food & Drink", "Fuel",          "Shopping",
                                           "Transport", "Personal Care", "Entertainment", "Miscellaneous"};

// JavaScript's \w, which \b is the edge of.
bool isWordByte(unsigned char c) { return std::isalnum(c) || c == '_'; }
bool wordStartsAt(std::string_view text, size_t at) { return at == 0 || !isWordByte(text[at - 1]); }
bool wordEndsAt(std::string_view text, size_t end) { return end == text.size() || !isWordByte(text[end]); }

bool matches(std::string_view text, const Pattern& p) {
  const std::string_view needle = p.text;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    if (!p.word) return true;
    if (wordStartsAt(text, at) && wordEndsAt(text, at + needle.size())) return true;
  }
  return false;
}

// "apple", an optional dot, then "com", with "apple" starting a word.
bool mentionsAppleCom(std::string_view text) {
  for (size_t at = text.find("apple"); at != std::string_view::npos; at = text.find("apple", at + 1)) {
    if (!wordStartsAt(text, at)) continue;
    size_t k = at + 5;
    if (k < text.size() && text[k] == '.') ++k;
    if (text.substr(k, 3) == "com") return true;
  }
  return false;
}

double round2(double x) { return jsRound(x * 100) / 100; }

const std::string& text(const Json& r, std::string_view key) { return recordText(r, key); }

bool isOutgoing(const Json& s) { return text(s, "direction") == "out"; }
bool isConfirmed(const Json& s) { return !s.get("needsConfirmation").boolOr(true); }
std::string kindOf(const Json& s) {
  const Json& k = s.get("kind");
  return k.isString() ? k.asString() : text(s, "suggestedKind");
}
bool isFlowKind(std::string_view kind) {
  return kind == "spending" || kind == "income" || kind == "received" || kind == "sent";
}
bool isLapsedSubscription(const Json& s) { return kindOf(s) == "subscription" && streamState(s) == "lapsed"; }
std::optional<double> daysUntilNext(const Json& s) {
  const Json& d = s.get("daysUntilNext");
  return d.isNumber() ? std::optional<double>(d.asNumber()) : std::nullopt;
}

std::string lowerFirstLetterWord(std::string_view label) { return jsToLowerCase(label); }

std::string cadenceWord(const Json& s) {
  const std::string& label = text(s, "cadenceLabel");
  return label.empty() ? "regularly" : lowerFirstLetterWord(label);
}

std::string money(double v) { return "$" + formatMoney(v); }

Json strings(const std::vector<std::string>& xs) {
  JsonArray out;
  for (const auto& x : xs) out.emplace_back(x);
  return Json::array(std::move(out));
}

// The items of `list` for which keep() holds, stably sorted by less().
template <class Keep, class Less>
Json filteredSorted(const Json& list, Keep keep, Less less) {
  std::vector<Json> out;
  for (const Json& s : list.items())
    if (keep(s)) out.push_back(s);
  std::stable_sort(out.begin(), out.end(), less);
  return Json::array(JsonArray(out.begin(), out.end()));
}

}  // namespace

const std::array<Cadence, 5>& cadences() { return kCadences; }

const Cadence* cadenceNamed(std::string_view id) {
  for (const Cadence& c : kCadences)
    if (id == c.id) return &c;
  return nullptr;
}

const Cadence* cadenceForInterval(double interval) {
  for (const Cadence& c : kCadences)
    if (interval >= c.minGap && interval <= c.maxGap) return &c;
  return nullptr;
}

double median(std::vector<double> xs) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  const size_t n = xs.size();
  return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

int lateGrace(double interval) {
  const double g = jsRound(interval / 4);
  return static_cast<int>(std::clamp(g, 3.0, 14.0));
}

std::string suggestKind(std::string_view label, std::string_view category, bool fixed, std::string_view direction,
                        std::string_view effectiveType) {
  if (effectiveType == "sent") return "sent";
  if (direction == "in") return effectiveType == "received" ? "received" : "income";
  const std::string hay = jsToLowerCase(std::string(label) + " " + std::string(category));
  for (const Pattern& p : kBillPatterns)
    if (matches(hay, p)) return "bill";
  if (mentionsAppleCom(hay)) return "subscription";
  for (const Pattern& p : kSubscriptionPatterns)
    if (matches(hay, p)) return "subscription";
  if (!fixed)
    for (const char* c : kEverydayCategories)
      if (category == c) return "spending";
  return fixed ? "subscription" : "bill";
}

namespace {

// What detection reads of a transaction, found in one walk over its members
// (a record holds a dozen or more, and most lookups would walk them anyway).
struct DetectionFacts {
  std::string_view type, pair, date, description, category;
  double amount = 0;
};

DetectionFacts factsOf(const Json& tx) {
  DetectionFacts f;
  if (!tx.isObject()) return f;
  auto textOf = [](const Json& v) { return v.isString() ? std::string_view(v.asString()) : std::string_view(); };
  for (const auto& [key, value] : tx.members()) {
    switch (key.size()) {
      case 4:
        if (key == "type") f.type = textOf(value);
        else if (key == "date") f.date = textOf(value);
        break;
      case 6:
        if (key == "amount") f.amount = value.numberOr(0);
        break;
      case 8:
        if (key == "category") f.category = textOf(value);
        break;
      case 11:
        if (key == "description") f.description = textOf(value);
        break;
      case 14:
        if (key == "transferPairId") f.pair = textOf(value);
        break;
      default:
        break;
    }
  }
  return f;
}

// 0 for a type other than received and sent, which share the bare key.
int keySuffixOf(const DetectionFacts& f) {
  if (f.type == "sent") return 2;
  if (f.type == "received" || (f.type == "income" && f.category == "Transfer")) return 1;
  return 0;
}

// Whether the transaction takes part in detection: dated, counted (not a
// leg of a pair, not a transfer) and with a direction.
bool takesPart(const DetectionFacts& f, std::optional<int64_t>& day) {
  if (!f.pair.empty() || f.type == "transfer") return false;
  const TransactionType* t = findTransactionType(f.type);
  if (!t || t->direction == Direction::None) return false;
  day = dayNumber(f.date);
  return day.has_value();
}

constexpr const char* kSuffixes[] = {"", "|received", "|sent"};

}  // namespace

std::string recurringGroupKey(const Json& tx) {
  const DetectionFacts f = factsOf(tx);
  std::optional<int64_t> day;
  if (!takesPart(f, day)) return "";
  std::string key = merchantKey(f.description);
  if (key.empty()) return "";
  return key + kSuffixes[keySuffixOf(f)];
}

Json analyseStream(std::string_view key, const Json& transactions, std::optional<int64_t> todayDay) {
  std::vector<const Json*> txs;
  if (transactions.isArray())
    for (const Json& t : transactions.items()) txs.push_back(&t);
  return analyseStream(key, txs, todayDay);
}

namespace {

// One payment of a group: its day and its record, with what a stream reads
// of every payment (its amount as stored, 0 for one that is no number; its
// account, "" for none; its id member, null when absent), taken from the
// ledger columns where detection has them rather than looked up by name.
struct Occ {
  int64_t day;
  const Json* tx;
  double amount;
  std::string_view account;
  const Json* id;
};

Json analyseOccurrences(std::string_view key, std::vector<Occ> occ, std::optional<int64_t> todayDay);

}  // namespace

Json analyseStream(std::string_view key, const std::vector<const Json*>& group, std::optional<int64_t> todayDay) {
  if (group.size() < 3) return Json();
  std::vector<Occ> occ;
  occ.reserve(group.size());
  for (const Json* t : group) {
    const auto day = dayNumber(text(*t, "date"));
    if (!day) continue;
    occ.push_back({*day, t, t->get("amount").numberOr(0), text(*t, "account"), &t->get("id")});
  }
  return analyseOccurrences(key, std::move(occ), todayDay);
}

namespace {

Json analyseOccurrences(std::string_view key, std::vector<Occ> occ, std::optional<int64_t> todayDay) {
  std::stable_sort(occ.begin(), occ.end(), [](const Occ& a, const Occ& b) { return a.day < b.day; });
  if (occ.size() < 3) return Json();

  std::vector<double> gaps;
  for (size_t i = 1; i < occ.size(); ++i) {
    const int64_t gap = occ[i].day - occ[i - 1].day;
    if (gap == 0) return Json();
    gaps.push_back(static_cast<double>(gap));
  }
  const double interval = median(gaps);
  const Cadence* cadence = cadenceForInterval(interval);
  if (!cadence) return Json();
  size_t inside = 0;
  for (double g : gaps)
    if (g >= cadence->minGap && g <= cadence->maxGap) ++inside;
  const double regularity = static_cast<double>(inside) / static_cast<double>(gaps.size());
  if (regularity < 0.6) return Json();

  std::vector<double> amounts;
  amounts.reserve(occ.size());
  for (const Occ& o : occ) amounts.push_back(std::fabs(o.amount));
  size_t steady = 0;
  for (size_t i = 1; i < amounts.size(); ++i)
    if (amounts[i - 1] > 0 && std::fabs(amounts[i] - amounts[i - 1]) <= 0.02 * amounts[i - 1]) ++steady;
  const size_t pairs = amounts.size() - 1;
  const bool fixed = amounts.size() >= 2 && steady * 2 >= pairs;
  const double latestAmount = amounts.back();
  const double typical = fixed ? latestAmount : median(amounts);

  const double n = static_cast<double>(occ.size());
  const double base = std::min(0.9, 0.45 + 0.09 * n);
  const double confidence = round2(base * regularity * (fixed ? 1.0 : 0.92));

  const Json& latest = *occ.back().tx;
  const std::string& lastSeen = text(latest, "date");
  const std::string nextExpected = cadence->months
                                       ? addMonthsClamped(lastSeen, cadence->months)
                                       : dateOfDay(occ.back().day + static_cast<int64_t>(jsRound(interval)));
  Json daysUntil;
  if (todayDay) {
    const auto nextDay = dayNumber(nextExpected);
    if (nextDay) daysUntil = Json(static_cast<double>(*nextDay - *todayDay));
  }

  Json changed;
  if (fixed) {
    const double previous = median(std::vector<double>(amounts.begin(), amounts.end() - 1));
    const double diff = round2(latestAmount - previous);
    if (previous > 0 && std::fabs(diff) >= 1 && std::fabs(diff) > 0.02 * previous)
      changed = Json::obj({{"from", Json(previous)},
                           {"to", Json(latestAmount)},
                           {"diff", Json(diff)},
                           {"since", Json(text(*occ[occ.size() - 2].tx, "date"))}});
  }

  const std::string& description = text(latest, "description");
  const std::string label = description.empty() ? std::string(key) : description;
  const Direction dir = directionOf(latest);
  const std::string direction = dir == Direction::In ? "in" : "out";
  const Json& category = latest.get("category");
  const std::string categoryText = category.isString() ? category.asString() : std::string();

  // The records' own id values (shared, not copied); "" for one that is no text.
  std::vector<std::string> accounts;
  JsonArray ids;
  ids.reserve(occ.size());
  static const Json kNoId("");
  for (const Occ& o : occ) {
    const std::string_view a = o.account;
    if (!a.empty() && std::find(accounts.begin(), accounts.end(), a) == accounts.end()) accounts.emplace_back(a);
    ids.push_back(o.id->isString() ? *o.id : kNoId);
  }

  return Json::obj({
      {"key", Json(std::string(key))},
      {"label", Json(label)},
      {"direction", Json(direction)},
      {"cadence", Json(cadence->id)},
      {"cadenceLabel", Json(cadence->label)},
      {"intervalDays", Json(jsRound(interval))},
      {"occurrences", Json(n)},
      {"firstSeen", Json(text(*occ.front().tx, "date"))},
      {"lastSeen", Json(lastSeen)},
      {"typicalAmount", Json(typical)},
      {"lastAmount", Json(latestAmount)},
      {"fixed", Json(fixed)},
      {"confidence", Json(confidence)},
      {"nextExpected", Json(nextExpected)},
      {"daysUntilNext", daysUntil},
      {"changed", changed},
      {"suggestedKind", Json(suggestKind(label, categoryText, fixed, direction, effectiveType(latest)))},
      {"accounts", strings(accounts)},
      {"category", categoryText.empty() ? Json() : Json(categoryText)},
      {"txIds", Json::array(std::move(ids))},
  });
}

}  // namespace

namespace {

volatile size_t touchSink;

// What detection keeps between calls, so that after one changed transaction
// only the groups it touched are analysed again: each row's group, per
// column chunk of the ledger columns (the chunk held, so its identity cannot
// be reused), and each group's last stream with the records it was made
// from. Groups are numbered by their key (the description's merchant key
// and the received or sent suffix), numbers that hold until the cache
// starts over.
struct DetectionCache {
  // Past this many keys remembered, the cache starts over (the keys of
  // ledgers long gone would otherwise be kept for good).
  static constexpr size_t kMaxKeys = 100000;

  TextTable merchantKeys;                  // merchant key -> key number; 0 is the empty key
  std::vector<uint32_t> groupOf{0, 0, 0};  // key number x 3 + suffix -> group; 0: none yet
  // By group (0 is "no group"): its key number x 3 + suffix, and its key
  // text once asked for. Most groups are a single payment (a store or card
  // number the key keeps) and never reported: their texts are not made.
  std::vector<uint32_t> keyOf{0};
  std::vector<std::string> keyTexts{std::string()};
  size_t groupCount() const { return keyOf.size(); }
  const std::string& key(uint32_t group) {
    std::string& text = keyTexts[group];
    if (text.empty() && group) {
      const uint32_t k = keyOf[group];
      text = std::string(merchantKeys.textAt(k / 3 - 1)) + kSuffixes[k % 3];
    }
    return text;
  }
  struct ChunkGroups {
    ChunkGroups() {}  // the groups are left unset: groupRows writes every row's
    LedgerColumns::ChunkPtr columns;
    std::array<uint32_t, LedgerColumns::kChunkSize> group;  // 0: takes no part
  };
  std::vector<ChunkGroups> chunks;  // by position in the list
  // Each group's last stream, by group, with the size and identity hash of
  // the records it was made from. Every memo kept was made from, or matched,
  // the records of the list of the last call, which is held: so no record a
  // memo counts can be freed and its identity reused while the memo lives.
  struct Group {
    uint64_t call = 0;  // the call that last made or matched it; 0: none
    size_t count = 0;
    uint64_t hash = 0;
    std::optional<int64_t> today;
    Json stream;
  };
  std::vector<Group> groups;
  Json list;
  uint64_t calls = 0;

  // The key numbers of the descriptions seen in this call, by where the
  // text lives: records share the value of a text that repeats, and a
  // shared text is then read once. Valid only within one call, while the
  // list (and so every text it points at) is alive.
  struct SeenText {
    const char* data = nullptr;
    size_t size = 0;
    uint32_t number = 0;
  };
  static constexpr size_t kSeenTexts = 4096;
  std::vector<SeenText> seenTexts = std::vector<SeenText>(kSeenTexts);

  // The number of a description's merchant key; 0 for the empty key. The
  // key is worked out again for every row rather than remembered by
  // description: about half the descriptions of a ledger are distinct (store
  // and card numbers), and reading them once to work out the key costs less
  // than looking each one up in a table that large.
  std::string keyBuffer;
  uint32_t keyNumber(std::string_view description) {
    merchantKeyInto(description, keyBuffer);
    const std::string_view key = keyBuffer;
    if (key.empty()) return 0;
    const uint64_t h = textHash(key);
    if (auto found = merchantKeys.find(key, h)) return *found;
    const auto number = static_cast<uint32_t>(merchantKeys.size() + 1);
    merchantKeys.insert(key, h, number);
    for (int suffix = 0; suffix < 3; ++suffix) groupOf.push_back(0);
    return number;
  }

  // The groups of one column chunk's rows. A row takes part when it is
  // dated, counted (not a leg of a pair, not a transfer), has a direction
  // and a description with a key; received and sent have groups of their own.
  void groupRows(const LedgerColumns::Chunk& c, std::array<uint32_t, LedgerColumns::kChunkSize>& out) {
    // Each description lives in memory of its own: its first and last
    // bytes are read for all rows at once, so that the processor fetches
    // them side by side rather than waiting for each in turn as its key is
    // worked out.
    std::string_view texts[LedgerColumns::kChunkSize];
    size_t sum = 0;
    for (size_t k = 0; k < c.size; ++k)
      if (const std::string_view d = texts[k] = c.description(k); !d.empty())
        sum += static_cast<unsigned char>(d.front()) + static_cast<unsigned char>(d.back());
    touchSink = sum;
    for (size_t k = 0; k < c.size; ++k) {
      out[k] = 0;
      if (c.pair[k] != ledger_text::None || c.direction[k] == 0 || c.day[k] == LedgerColumns::kNoDay) continue;
      const std::string_view d = texts[k];
      const auto at = reinterpret_cast<uintptr_t>(d.data());
      SeenText& seen = seenTexts[((at >> 4) ^ (at >> 13)) & (kSeenTexts - 1)];
      if (seen.data != d.data() || seen.size != d.size()) seen = {d.data(), d.size(), keyNumber(d)};
      const uint32_t number = seen.number;
      if (!number) continue;
      const int suffix = c.type[k] == LedgerType::Sent ? 2 : c.effective[k] == LedgerType::Received ? 1 : 0;
      uint32_t& group = groupOf[size_t{number} * 3 + static_cast<size_t>(suffix)];
      if (!group) {
        group = static_cast<uint32_t>(keyOf.size());
        keyOf.push_back(number * 3 + static_cast<uint32_t>(suffix));
        keyTexts.emplace_back();
      }
      out[k] = group;
    }
  }
};

DetectionCache& detectionCache() {
  static DetectionCache cache;
  static const bool registered = [] {
    registerCacheDrop([] { detectionCache() = DetectionCache{}; });
    return true;
  }();
  (void)registered;
  return cache;
}

// A group's running hash of its records' identities, in order.
uint64_t mixIdentity(uint64_t hash, const void* identity, size_t count) {
  uint64_t x = reinterpret_cast<uintptr_t>(identity) + 0x9E3779B97F4A7C15ull * count;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return (hash ^ x ^ (x >> 31)) * 0x100000001B3ull;
}

}  // namespace

Json detectRecurring(const Json& transactions, const DetectOptions& o) {
  std::optional<int64_t> todayDay;
  if (o.today) todayDay = dayNumber(*o.today);
  DetectionCache& cache = detectionCache();
  if (cache.merchantKeys.size() > DetectionCache::kMaxKeys) cache = DetectionCache{};
  const uint64_t call = ++cache.calls;
  std::fill(cache.seenTexts.begin(), cache.seenTexts.end(), DetectionCache::SeenText{});
  // One pass to group, in order of each group's first transaction; the
  // groups of a column chunk seen before are taken as they were.
  // Each group's size and a hash of its records' identities, in order; a
  // group whose size, hash and today match its memo (whose records it keeps
  // alive, so no identity can be reused) is taken as it was.
  struct Seen {
    uint32_t id;
    size_t count = 0;
    uint64_t hash = 0;
    std::vector<Occ> members = {};  // gathered only for groups analysed again
  };
  std::vector<Seen> groups;
  std::vector<int32_t> at;
  // Held to the end: the payments gathered point into its records and texts.
  std::shared_ptr<const LedgerColumns> cols;
  if (transactions.isArray()) {
    cols = ledgerColumns(transactions);
    // From nothing, a ledger has about one merchant key for every four or
    // five rows (store and card numbers make most of them single payments).
    if (cache.merchantKeys.size() == 0) cache.merchantKeys.reserve(cols->size() / 4, 24);
    const JsonList& list = cols->list().items();
    const auto& columnChunks = cols->chunks();
    // Not zeroed first: every chunk's groups are taken or written whole.
    std::vector<DetectionCache::ChunkGroups> seen;
    seen.reserve(columnChunks.size());
    for (size_t c = 0; c < columnChunks.size(); ++c) {
      DetectionCache::ChunkGroups& mine = seen.emplace_back();
      if (c < cache.chunks.size() && cache.chunks[c].columns == columnChunks[c]) {
        mine = std::move(cache.chunks[c]);
      } else {
        mine.columns = columnChunks[c];
        cache.groupRows(*columnChunks[c], mine.group);
      }
    }
    at.assign(cache.groupCount(), -1);
    for (size_t c = 0; c < seen.size(); ++c) {
      const JsonList::Chunk& records = *list.chunks()[c];
      const size_t n = seen[c].columns->size;
      for (size_t k = 0; k < n; ++k) {
        const uint32_t id = seen[c].group[k];
        if (!id) continue;
        if (at[id] < 0) {
          at[id] = static_cast<int32_t>(groups.size());
          groups.push_back(Seen{id});
        }
        Seen& g = groups[static_cast<size_t>(at[id])];
        ++g.count;
        g.hash = mixIdentity(g.hash, records[k].identity(), g.count);
      }
    }
    // The records of the groups that changed, in list order.
    std::vector<bool> wanted(cache.groupCount(), false);
    bool any = false;
    for (Seen& g : groups) {
      const DetectionCache::Group* memo = g.id < cache.groups.size() ? &cache.groups[g.id] : nullptr;
      const bool same = memo && memo->call == call - 1 && memo->today == todayDay && memo->count == g.count &&
                        memo->hash == g.hash;
      if (!same && g.count >= 3) {
        wanted[g.id] = any = true;
        g.members.reserve(g.count);
      }
    }
    if (any)
      for (size_t c = 0; c < seen.size(); ++c) {
        const JsonList::Chunk& records = *list.chunks()[c];
        const LedgerColumns::Chunk& columns = *seen[c].columns;
        for (size_t k = 0; k < columns.size; ++k) {
          const uint32_t id = seen[c].group[k];
          if (id && wanted[id]) {
            const double amount = columns.amount[k];
            groups[static_cast<size_t>(at[id])].members.push_back({columns.day[k], &records[k],
                                                                   std::isnan(amount) ? 0 : amount,
                                                                   cols->accountText(columns.account[k]),
                                                                   columns.idValue[k]});
          }
        }
      }
    cache.chunks = std::move(seen);
  }
  const size_t minimum = static_cast<size_t>(std::max(0, o.minOccurrences));
  std::vector<Json> streams;
  cache.groups.resize(cache.groupCount());
  for (Seen& g : groups) {
    const uint32_t id = g.id;
    if (g.count < minimum) continue;
    const std::string& key = cache.key(id);
    const Json* decision = o.decisions.isObject() ? o.decisions.find(key) : nullptr;
    if (decision && !decision->isObject()) decision = nullptr;
    static const Json kNone;
    const Json& decidedKind = decision ? decision->get("kind") : kNone;
    if (decidedKind.isString() && decidedKind.asString() == "none") continue;
    Json s;
    if (g.count < 3) {
      s = Json();
    } else if (g.members.empty()) {
      // Neither its records nor today moved.
      DetectionCache::Group& memo = cache.groups[id];
      s = memo.stream;
      memo.call = call;
    } else {
      s = analyseOccurrences(key, std::move(g.members), todayDay);
      cache.groups[id] = DetectionCache::Group{call, g.count, g.hash, todayDay, s};
    }
    if (s.isNull()) continue;
    s = std::move(s).with("kind", decidedKind.isString() ? decidedKind : s.get("suggestedKind"));
    s = std::move(s).with("needsConfirmation", Json(decision == nullptr));
    Json lapse, lapseAt;
    if (decision && isTruthy(decision->get("lapse"))) {
      const Json& when = decision->get("lapseAt");
      const bool void_ = when.isString() && when.asString() < text(s, "lastSeen");
      if (!void_) {
        lapse = decision->get("lapse");
        lapseAt = when;
      }
    }
    const bool cancelled = lapse.isString() && lapse.asString() == "cancelled";
    if (cancelled && !o.includeRetired) continue;
    s = std::move(s).with("lapse", lapse).with("lapseAt", lapseAt);
    if (cancelled) s = std::move(s).with("retired", Json(true));
    streams.push_back(std::move(s));
  }
  cache.list = transactions;
  std::stable_sort(streams.begin(), streams.end(), [](const Json& a, const Json& b) {
    const bool na = a.get("needsConfirmation").boolOr(false), nb = b.get("needsConfirmation").boolOr(false);
    if (na != nb) return na;
    const double ca = a.get("confidence").numberOr(0), cb = b.get("confidence").numberOr(0);
    if (ca != cb) return ca > cb;
    return a.get("typicalAmount").numberOr(0) > b.get("typicalAmount").numberOr(0);
  });
  return Json::array(JsonArray(streams.begin(), streams.end()));
}

double streamPerYear(const Json& s) {
  if (const Cadence* c = cadenceNamed(text(s, "cadence"))) return c->perYear;
  const double interval = s.get("intervalDays").numberOr(0);
  return interval > 0 ? 365 / interval : 0;
}

double monthlyCost(const Json& streams, const std::vector<std::string>& kinds) {
  double total = 0;
  for (const Json& s : streams.items()) {
    if (!isOutgoing(s)) continue;
    const std::string kind = kindOf(s);
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
    total += s.get("typicalAmount").numberOr(0) * streamPerYear(s) / 12;
  }
  return total;
}

Json upcomingPayments(const Json& streams, int64_t days) {
  return filteredSorted(
      streams,
      [&](const Json& s) {
        if (!isOutgoing(s) || s.get("retired").boolOr(false) || isFlowKind(kindOf(s)) || isLapsedSubscription(s))
          return false;
        const auto d = daysUntilNext(s);
        return d && *d <= static_cast<double>(days);
      },
      [](const Json& a, const Json& b) { return *daysUntilNext(a) < *daysUntilNext(b); });
}

std::string streamState(const Json& s) {
  const auto d = daysUntilNext(s);
  if (!d) return "active";
  double interval = s.get("intervalDays").numberOr(0);
  if (!(interval > 0)) interval = 30;
  if (*d >= -lateGrace(interval)) return "active";
  if (*d >= -interval) return "late";
  return "lapsed";
}

Json streamStatus(const Json& s, DateFormat format) {
  const std::string state = streamState(s);
  const std::string kind = kindOf(s);
  auto answer = [](std::string st, Json tone, Json message) {
    return Json::obj({{"state", Json(std::move(st))}, {"tone", std::move(tone)}, {"message", std::move(message)}});
  };
  if (isFlowKind(kind)) return answer("active", Json(), Json());
  if (isTruthy(s.get("lapse"))) return answer(state, Json(), Json());
  if (state == "active") return answer(state, Json(), Json());
  const std::string& label = text(s, "label");
  const std::string lastSeen = formatDateAs(text(s, "lastSeen"), format);
  if (kind == "subscription") {
    if (state == "late") return answer(state, Json(), Json());
    return answer(state, Json("ask"), Json(label + " has not charged since " + lastSeen + ". Did you cancel it?"));
  }
  if (state == "late") return answer(state, Json("note"), Json(label + " is later than usual."));
  return answer(state, Json("ask"),
                Json(label + " usually arrives " + cadenceWord(s) + " and has not since " + lastSeen +
                     ". If you pay it by hand, it may still be owing."));
}

Json stoppedQuestion(const Json& s, DateFormat format) {
  const bool bill = kindOf(s) == "bill";
  const std::string lastSeen = formatDateAs(text(s, "lastSeen"), format);
  const std::string cadence = cadenceWord(s);
  const std::string body = "The last one was " + lastSeen + ", and it usually comes " + cadence + "." +
                           (bill ? " If you still have it, it may be owing." : "");
  auto option = [](const char* id, const char* label, std::string detail) {
    return Json::obj({{"id", Json(id)}, {"label", Json(label)}, {"detail", Json(std::move(detail))}});
  };
  return Json::obj({
      {"key", s.get("key")},
      {"kind", s.get("kind")},
      {"title", Json(text(s, "label") + " has stopped")},
      {"body", Json(body)},
      {"answers", Json::arr({option("cancelled", bill ? "I do not have this any more" : "I cancelled it",
                                    "Stops counting the " + money(s.get("typicalAmount").numberOr(0)) +
                                        " against you."),
                             option("active", bill ? "I still pay this" : "I still have it",
                                    "Keeps watching, and stops asking until something changes."),
                             option("paused", "It is paused", "Keeps it, and stops asking.")})},
  });
}

Json stoppedStreams(const Json& streams) {
  return filteredSorted(
      streams,
      [](const Json& s) {
        if (!isConfirmed(s)) return false;
        const Json status = streamStatus(s, DateFormat::Iso);
        return recordText(status, "tone") == "ask";
      },
      [](const Json& a, const Json& b) {
        return a.get("typicalAmount").numberOr(0) > b.get("typicalAmount").numberOr(0);
      });
}

Json priceRises(const Json& streams) {
  std::vector<Json> items;
  for (const Json& s : streams.items()) {
    const Json& c = s.get("changed");
    if (!c.isObject() || !(c.get("diff").numberOr(0) > 0) || text(s, "direction") == "in") continue;
    items.push_back(Json::obj({{"key", s.get("key")},
                               {"label", s.get("label")},
                               {"from", c.get("from")},
                               {"to", c.get("to")},
                               {"diff", c.get("diff")},
                               {"since", c.get("since")},
                               {"cadence", s.get("cadence")},
                               {"perYear", Json(round2(c.get("diff").numberOr(0) * streamPerYear(s)))}}));
  }
  std::stable_sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
    return a.get("perYear").numberOr(0) > b.get("perYear").numberOr(0);
  });
  int64_t cents = 0;
  for (const Json& i : items) cents += static_cast<int64_t>(jsRound(i.get("perYear").numberOr(0) * 100));
  return Json::obj({{"items", Json::array(JsonArray(items.begin(), items.end()))},
                    {"perYear", Json(static_cast<double>(cents) / 100)}});
}

bool isCommitted(const Json& s) {
  const std::string kind = kindOf(s);
  return isOutgoing(s) && isConfirmed(s) && (kind == "subscription" || kind == "bill") && !isLapsedSubscription(s);
}

Json projectCharges(const Json& streams, std::string_view today, int64_t days) {
  const auto t = dayNumber(today);
  if (!t) return Json::array();
  const int64_t end = *t + days;
  const Json upcoming = upcomingPayments(streams, days);
  auto isUpcoming = [&](const Json& s) {
    for (const Json& u : upcoming.items())
      if (u.same(s)) return true;
    return false;
  };
  struct Charge {
    int64_t day;
    Json record;
  };
  std::vector<Charge> charges;
  for (const Json& s : streams.items()) {
    if (!isCommitted(s)) continue;
    const Cadence* c = cadenceNamed(text(s, "cadence"));
    const int64_t step = c ? c->nominalDays : std::max<int64_t>(0, static_cast<int64_t>(jsRound(s.get("intervalDays").numberOr(0))));
    const int months = c ? c->months : 0;
    const std::string& next = text(s, "nextExpected");
    const auto first = dayNumber(next);
    if (!first) continue;
    if (*first < *t && !isUpcoming(s)) continue;
    const std::string& key = text(s, "key");
    for (int64_t n = 0; n < 100; ++n) {
      std::string date;
      int64_t day;
      if (months) {
        date = n ? addMonthsClamped(next, n * months) : next;
        day = *dayNumber(date);
      } else {
        day = *first + n * step;
        date = dateOfDay(day);
      }
      if (day > end) break;
      if (n == 0 && day < *t) {
        day = *t;
        date = std::string(today);
      }
      if (n == 0 || day >= *t)
        charges.push_back({day, Json::obj({{"key", Json(n ? key + ":" + std::to_string(n) : key)},
                                           {"streamKey", Json(key)},
                                           {"label", s.get("label")},
                                           {"kind", Json(kindOf(s))},
                                           {"amount", s.get("typicalAmount")},
                                           {"date", Json(date)},
                                           {"day", Json(static_cast<double>(day))}})});
      if (!months && step == 0) break;
    }
  }
  std::stable_sort(charges.begin(), charges.end(), [](const Charge& a, const Charge& b) { return a.day < b.day; });
  JsonArray out;
  for (Charge& c : charges)
    if (c.day <= end) out.push_back(std::move(c.record));
  return Json::array(std::move(out));
}

Json nextIncome(const Json& streams, std::string_view today) {
  const Json* best = nullptr;
  for (const Json& s : streams.items()) {
    if (text(s, "direction") != "in" || kindOf(s) != "income") continue;
    const std::string& next = text(s, "nextExpected");
    if (next.empty() || next < today) continue;
    if (!isConfirmed(s) && !(s.get("confidence").numberOr(0) >= 0.7)) continue;
    if (!best || next < text(*best, "nextExpected")) best = &s;
  }
  return best ? *best : Json();
}

Json recordRecurringDecision(const Json& document, std::string_view key, std::string_view kind,
                             std::string_view decidedAt) {
  const Json& all = document.get("recurringDecisions");
  const Json decisions = all.isObject() ? all : Json::object();
  const Json* held = decisions.find(key);
  const Json before = held && held->isObject() ? *held : Json::object();
  if (text(before, "kind") == kind) return document;
  const Json next = before.with("kind", Json(std::string(kind))).with("decidedAt", Json(std::string(decidedAt)));
  return document.with("recurringDecisions", decisions.with(key, next));
}

Json recordRecurringLapse(const Json& document, std::string_view key, std::string_view lapse,
                          std::string_view lapseAt, std::string_view decidedAt) {
  const Json& all = document.get("recurringDecisions");
  const Json decisions = all.isObject() ? all : Json::object();
  const Json* held = decisions.find(key);
  const Json before = held && held->isObject() ? *held : Json::object();
  if (text(before, "lapse") == lapse && text(before, "lapseAt") == lapseAt) return document;
  Json next = before.with("lapse", Json(std::string(lapse))).with("lapseAt", Json(std::string(lapseAt)));
  if (!next.has("decidedAt")) next = std::move(next).with("decidedAt", Json(std::string(decidedAt)));
  return document.with("recurringDecisions", decisions.with(key, next));
}

namespace {

Json streamRow(const Json& s) {
  const std::string& cadence = text(s, "cadenceLabel");
  return Json::obj({{"key", s.get("key")},
                    {"label", s.get("label")},
                    {"sub", Json(cadence.empty() ? std::string("Recurring") : cadence)},
                    {"amount", Json(money(s.get("typicalAmount").numberOr(0)))}});
}

Json rowsOf(const std::vector<const Json*>& streams) {
  JsonArray rows;
  for (const Json* s : streams) rows.push_back(streamRow(*s));
  return Json::array(std::move(rows));
}

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

Json recurringCards(const Json& streams, DateFormat format) {
  JsonArray cards;
  auto card = [&](const char* id, Json title, Json note, Json headline, Json rows, Json body = Json()) {
    cards.push_back(Json::obj({{"id", Json(id)},
                               {"title", std::move(title)},
                               {"note", std::move(note)},
                               {"headline", std::move(headline)},
                               {"body", std::move(body)},
                               {"rows", std::move(rows)}}));
  };

  std::vector<const Json*> toSort;
  for (const Json& s : streams.items())
    if (!isConfirmed(s)) toSort.push_back(&s);
  if (!toSort.empty()) {
    static const std::pair<const char*, const char*> kAnswers[] = {
        {"subscription", "Subscription"}, {"bill", "Bill"}, {"spending", "Regular spending"}, {"none", "Not recurring"}};
    JsonArray rows;
    for (size_t i = 0; i < toSort.size() && i < 6; ++i) {
      JsonArray answers;
      for (const auto& [kind, label] : kAnswers) answers.push_back(Json::obj({{"kind", kind}, {"label", label}}));
      rows.push_back(streamRow(*toSort[i]).with("answers", Json::array(std::move(answers))));
    }
    card("toSort", Json("Recurring movements"), Json(std::to_string(toSort.size()) + " to sort"), Json(),
         Json::array(std::move(rows)));
  }

  std::vector<const Json*> coming;
  const Json upcoming = upcomingPayments(streams, 14);
  for (const Json& s : upcoming.items())
    if (isConfirmed(s)) coming.push_back(&s);
  if (!coming.empty()) card("comingUp", Json("Coming up"), Json("next 14 days"), Json(), rowsOf(coming));

  static const struct {
    const char* id;
    const char* kind;
    const char* title;
  } kLists[] = {{"subscriptions", "subscription", "Subscriptions"},
                {"bills", "bill", "Bills"},
                {"spending", "spending", "Regular spending"}};
  for (const auto& list : kLists) {
    std::vector<const Json*> members;
    JsonArray chosen;
    for (const Json& s : streams.items())
      if (isConfirmed(s) && kindOf(s) == list.kind) {
        members.push_back(&s);
        chosen.push_back(s);
      }
    if (members.empty()) continue;
    const std::string note = std::string(list.kind) == "spending" ? plural(members.size(), "pattern", "patterns")
                                                                 : std::to_string(members.size()) + " confirmed";
    const double cost = monthlyCost(Json::array(std::move(chosen)), {list.kind});
    card(list.id, Json(list.title), Json(note), Json(money(cost) + " a month"), rowsOf(members));
  }

  const Json stopped = stoppedStreams(streams);
  if (!stopped.empty()) {
    const Json q = stoppedQuestion(stopped[size_t{0}], format);
    card("stopped", q.get("title"),
         stopped.size() > 1 ? Json(std::to_string(stopped.size() - 1) + " more") : Json(), Json(), Json::array(),
         q.get("body"));
  }

  const Json rises = priceRises(streams);
  const Json& items = rises.get("items");
  if (!items.empty()) {
    JsonArray rows;
    for (const Json& i : items.items())
      rows.push_back(Json::obj({{"key", i.get("key")},
                                {"label", i.get("label")},
                                {"amount", Json("+$" + formatWholeNumber(i.get("perYear").numberOr(0)) + "/yr")}}));
    card("priceRises", Json("Quietly getting more expensive"), Json(),
         Json("+$" + formatWholeNumber(rises.get("perYear").numberOr(0)) + " a year"), Json::array(std::move(rows)));
  }
  return Json::obj({{"cards", Json::array(std::move(cards))}});
}

}  // namespace tolvar
