#include "transactions/transfer_pairing.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "core/state_document.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "transactions/ledger_columns.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

const std::string& idOf(const Json& tx) { return recordText(tx, "id"); }
const std::string& pairIdOf(const Json& tx);

int64_t centsOf(const Json& tx) { return amountCents(tx.get("amount").numberOr(0)); }

// The day number of a transaction's date; only called on valid records.
int64_t dayOf(const Json& tx);

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// A word character as a regular expression's \w sees it.
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `word` in `text` (both lower case) with no word character either side.
bool hasWholeWord(std::string_view text, std::string_view word) {
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool startOk = at == 0 || !isWordChar(text[at - 1]);
    const size_t end = at + word.size();
    const bool endOk = end == text.size() || !isWordChar(text[end]);
    if (startOk && endOk) return true;
  }
  return false;
}

bool isDirectionalCounted(std::string_view type) {
  return type == "income" || type == "received" || type == "expense" || type == "sent";
}

bool isAutomaticSource(std::string_view source) { return source == "auto" || source == "keyword" || source == "ai"; }

const std::string kNoText;

const std::string& textOf(const Json& v) { return v.isString() ? v.asString() : kNoText; }

// The fields pairing reads, found in one walk over the record's members (a
// ledger of 100,000 records is walked whole for every list of candidates).
struct PairingFields {
  const Json* record = nullptr;
  const std::string* id = &kNoText;
  const std::string* account = &kNoText;
  const std::string* type = &kNoText;
  const std::string* date = &kNoText;
  const std::string* status = &kNoText;
  const std::string* pairId = &kNoText;
  const Json* amount = nullptr;
  bool imported = false;
};

// Key comparisons of a known length, so each is a few instructions.
template <size_t N>
bool keyIs(const std::string& k, const char (&name)[N]) {
  return std::memcmp(k.data(), name, N - 1) == 0;
}

bool textIs(const std::string& s, std::string_view v) {
  return s.size() == v.size() && std::memcmp(s.data(), v.data(), v.size()) == 0;
}

// The pair id in one walk that compares only keys of its length (every
// record of a large list is looked at on load and merge).
const std::string& pairIdOf(const Json& tx) {
  if (!tx.isObject()) return kNoText;
  for (const auto& [k, v] : tx.members())
    if (k.size() == 14 && keyIs(k, "transferPairId")) return textOf(v);
  return kNoText;
}

PairingFields fieldsOf(const Json& tx) {
  PairingFields f;
  f.record = &tx;
  if (!tx.isObject()) return f;
  for (const auto& [k, v] : tx.members()) {
    switch (k.size()) {
      case 2: if (keyIs(k, "id")) f.id = &textOf(v); break;
      case 4:
        if (keyIs(k, "type")) f.type = &textOf(v);
        else if (keyIs(k, "date")) f.date = &textOf(v);
        else if (keyIs(k, "upId") && !textOf(v).empty()) f.imported = true;
        break;
      case 6:
        if (keyIs(k, "amount")) f.amount = &v;
        else if (keyIs(k, "status")) f.status = &textOf(v);
        break;
      case 7: if (keyIs(k, "account")) f.account = &textOf(v); break;
      case 8: if (keyIs(k, "bankTxId") && !textOf(v).empty()) f.imported = true; break;
      case 12:
        if (keyIs(k, "importedFrom")) f.imported = f.imported || (v.isString() ? !v.asString().empty() : isTruthy(v));
        break;
      case 14: if (keyIs(k, "transferPairId")) f.pairId = &textOf(v); break;
      default: break;
    }
  }
  return f;
}

Direction directionOfType(const std::string& type) {
  // The common types first, without the table's walk.
  if (textIs(type, "expense") || textIs(type, "sent")) return Direction::Out;
  if (textIs(type, "income") || textIs(type, "received")) return Direction::In;
  const TransactionType* t = findTransactionType(type);
  return t ? t->direction : Direction::None;
}

int digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// The day number of exactly YYYY-MM-DD naming a real calendar day (what
// reads as that day at UTC midnight and is written back the same), else
// nothing.
std::optional<int64_t> strictDay(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return std::nullopt;
  int parts[8];
  const size_t at[8] = {0, 1, 2, 3, 5, 6, 8, 9};
  for (int i = 0; i < 8; ++i)
    if ((parts[i] = digit(d[at[i]])) < 0) return std::nullopt;
  const int year = parts[0] * 1000 + parts[1] * 100 + parts[2] * 10 + parts[3];
  const int month = parts[4] * 10 + parts[5];
  const int day = parts[6] * 10 + parts[7];
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  return daysFromCivil(year, month, day);
}

bool statusKeeps(const std::string& status) {
  return status.empty() || (!textIs(status, "reversed") && !textIs(status, "cancelled") && !textIs(status, "deleted"));
}

bool amountValid(const Json* amount) {
  return amount && amount->isNumber() && std::isfinite(amount->asNumber()) && amount->asNumber() > 0;
}

bool validFields(const PairingFields& f, bool intact) {
  if (!f.record || !f.record->isObject() || f.id->empty() || f.account->empty()) return false;
  if (!intact && *f.account == kUnassigned) return false;
  if (directionOfType(*f.type) == Direction::None) return false;
  return amountValid(f.amount) && strictDay(*f.date) && statusKeeps(*f.status);
}

bool saysTransfer(std::string_view description);
bool sameText(std::string_view a, std::string_view b);

}  // namespace

// ---- Pairs ------------------------------------------------------------------

bool validForPairing(const Json& tx, bool intact) { return validFields(fieldsOf(tx), intact); }

namespace {
int64_t dayOf(const Json& tx) { return strictDay(recordText(tx, "date")).value_or(0); }
}  // namespace

bool canPair(const Json& a, const Json& b) {
  if (!a.isObject() || !b.isObject()) return false;
  if (idOf(a) == idOf(b)) return false;
  if (isPaired(a) || isPaired(b)) return false;
  if (!validForPairing(a) || !validForPairing(b)) return false;
  if (recordText(a, "account") == recordText(b, "account")) return false;
  if (centsOf(a) != centsOf(b)) return false;
  return directionOf(a) != directionOf(b);
}

std::string transferPairIdFor(std::string_view outId, std::string_view inId) {
  std::string id = "tp_";
  id.append(outId).append("_").append(inId);
  return id;
}

std::string candidateKey(const CandidatePair& c) { return idOf(c.out) + ">" + idOf(c.in); }

Json candidateJson(const CandidatePair& c) {
  return Json::obj({{"out", c.out},
                    {"in", c.in},
                    {"gap", Json(static_cast<double>(c.gap))},
                    {"said", c.said},
                    {"key", candidateKey(c)}});
}

namespace {

// The candidates among the transactions whose cents pass `keep` (a filter
// that never splits a cents class gives exactly the pairs of that class,
// since only equal cents pair).
bool askable(const Json& tx);

// What pairing needs of the records of one chunk of a transaction list,
// worked out once per chunk and kept while the chunk is in the last list
// seen: after one record changes only its chunk is looked at again.
struct PoolMember {
  const Json* tx;
  int64_t cents;
  int64_t day;
  Direction direction;
  bool imported;
  const std::string* id;
  const std::string* account;
  mutable int8_t usable = -1;  // id and account checked; -1 until looked at
  mutable int8_t says = -1;    // the description reads as a transfer
};
struct ChunkFacts {
  JsonList::ChunkPtr chunk;  // kept alive, so its address names only it
  size_t count = 0;          // the chunk's items the facts cover
  std::vector<PoolMember> pool;     // unpaired records valid for pairing, by position
  std::vector<uint16_t> poolAt;     // their positions in the chunk
  // Positions of records the transfer question is for; found when first
  // asked for, since candidates alone never need them.
  mutable std::optional<std::vector<uint16_t>> asked;

  const std::vector<uint16_t>& askedAt() const {
    if (!asked) {
      asked.emplace();
      for (size_t k = 0; k < count; ++k)
        if (askable((*chunk)[k])) asked->push_back(static_cast<uint16_t>(k));
    }
    return *asked;
  }
};

std::unordered_map<const void*, std::shared_ptr<const ChunkFacts>>& chunkFactsCache() {
  static std::unordered_map<const void*, std::shared_ptr<const ChunkFacts>> cache;
  return cache;
}

std::shared_ptr<const ChunkFacts> factsOfChunk(const JsonList::ChunkPtr& chunk, size_t count) {
  auto facts = std::make_shared<ChunkFacts>();
  facts->chunk = chunk;
  facts->count = count;
  for (size_t k = 0; k < count; ++k) {
    const Json& tx = (*chunk)[k];
    const PairingFields f = fieldsOf(tx);
    if (f.pairId->empty() && amountValid(f.amount) && statusKeeps(*f.status)) {
      // The id and the account are checked when the record meets a partner
      // (few do), which spares reading them for every record.
      const Direction direction = directionOfType(*f.type);
      const auto day = direction == Direction::None ? std::nullopt : strictDay(*f.date);
      if (day) {
        facts->pool.push_back({&tx, amountCents(f.amount->asNumber()), *day, direction, f.imported, f.id, f.account});
        facts->poolAt.push_back(static_cast<uint16_t>(k));
      }
    }
  }
  return facts;
}

// The facts of every chunk of `items`, in order.
std::vector<std::shared_ptr<const ChunkFacts>> factsOf(const JsonList& items) {
  auto& cache = chunkFactsCache();
  std::unordered_map<const void*, std::shared_ptr<const ChunkFacts>> next;
  std::vector<std::shared_ptr<const ChunkFacts>> out;
  const auto& chunks = items.chunks();
  out.reserve(chunks.size());
  next.reserve(chunks.size());
  for (size_t c = 0; c < chunks.size(); ++c) {
    const size_t count = std::min(JsonList::kChunkSize, items.size() - c * JsonList::kChunkSize);
    auto hit = cache.find(chunks[c].get());
    std::shared_ptr<const ChunkFacts> facts =
        hit != cache.end() && hit->second->count == count ? hit->second : factsOfChunk(chunks[c], count);
    next.emplace(chunks[c].get(), facts);
    out.push_back(std::move(facts));
  }
  cache = std::move(next);
  return out;
}

// The candidates among the transactions whose cents pass `keep` (a filter
// that never splits a cents class gives exactly the pairs of that class,
// since only equal cents pair).
template <typename Keep>
std::vector<CandidatePair> candidatesWhere(const Json& transactions, int64_t dayWindow, bool providerOnly,
                                           Keep keep) {
  std::vector<CandidatePair> out;
  if (!transactions.isArray()) return out;
  // Pool order is list order.
  std::vector<const PoolMember*> pool;
  for (const auto& facts : factsOf(transactions.items()))
    for (const PoolMember& m : facts->pool)
      if ((!providerOnly || m.imported) && keep(m.cents)) pool.push_back(&m);
  auto usable = [](const PoolMember& m) {
    if (m.usable < 0)
      m.usable = !m.id->empty() && !m.account->empty() && !textIs(*m.account, kUnassigned) ? 1 : 0;
    return m.usable == 1;
  };
  auto says = [](const PoolMember& m) {
    if (m.says < 0) m.says = saysTransfer(recordText(*m.tx, "description")) ? 1 : 0;
    return m.says == 1;
  };
  // The incoming members by cents, then day, then pool position (so equal
  // days keep pool order).
  struct Incoming {
    int64_t cents;
    int64_t day;
    size_t at;  // pool position
    bool operator<(const Incoming& o) const {
      if (cents != o.cents) return cents < o.cents;
      if (day != o.day) return day < o.day;
      return at < o.at;
    }
  };
  std::vector<Incoming> incoming;
  for (size_t i = 0; i < pool.size(); ++i)
    if (pool[i]->direction == Direction::In) incoming.push_back({pool[i]->cents, pool[i]->day, i});
  std::sort(incoming.begin(), incoming.end());

  struct Found {
    size_t outAt, inAt, outIndex;
    int64_t gap;
    bool said;
  };
  std::vector<Found> found;
  size_t outIndex = 0;
  for (size_t i = 0; i < pool.size(); ++i) {
    const PoolMember& o = *pool[i];
    if (o.direction != Direction::Out) continue;
    const size_t myIndex = outIndex++;
    auto from = std::lower_bound(incoming.begin(), incoming.end(), Incoming{o.cents, o.day - dayWindow, 0});
    if (from == incoming.end() || from->cents != o.cents || from->day > o.day + dayWindow || !usable(o)) continue;
    for (auto k = from; k != incoming.end() && k->cents == o.cents && k->day <= o.day + dayWindow; ++k) {
      const PoolMember& n = *pool[k->at];
      if (!usable(n) || *n.account == *o.account) continue;
      const bool said = says(o) || says(n) ||
                        sameText(recordText(*o.tx, "description"), recordText(*n.tx, "description"));
      found.push_back({i, k->at, myIndex, std::llabs(o.day - k->day), said});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.gap != b.gap) return a.gap < b.gap;
    if (a.said != b.said) return a.said;
    if (a.outIndex != b.outIndex) return a.outIndex < b.outIndex;
    return a.inAt < b.inAt;
  });
  std::vector<bool> taken(pool.size(), false);
  for (const Found& f : found) {
    if (taken[f.outAt] || taken[f.inAt]) continue;
    taken[f.outAt] = taken[f.inAt] = true;
    out.push_back({*pool[f.outAt]->tx, *pool[f.inAt]->tx, f.gap, f.said, f.outIndex, f.inAt});
  }
  return out;
}

}  // namespace

std::vector<CandidatePair> transferCandidates(const Json& transactions, int64_t dayWindow, bool providerOnly) {
  return candidatesWhere(transactions, dayWindow, providerOnly, [](int64_t) { return true; });
}

Json linkPairs(const Json& transactions, const std::vector<PairRequest>& pairs, bool manual) {
  if (!transactions.isArray() || pairs.empty()) return transactions;
  std::unordered_map<std::string, size_t> wanted;
  for (const PairRequest& p : pairs) {
    wanted.emplace(p.outId, SIZE_MAX);
    wanted.emplace(p.inId, SIZE_MAX);
  }
  const JsonList& items = transactions.items();
  for (size_t i = 0; i < items.size(); ++i) {
    auto it = wanted.find(idOf(items[i]));
    if (it != wanted.end() && it->second == SIZE_MAX) it->second = i;
  }
  JsonArrayEdit edit(transactions);
  std::unordered_set<size_t> linked;
  const Json mode(manual ? "manual" : "matched");
  for (const PairRequest& p : pairs) {
    const size_t a = wanted[p.outId], b = wanted[p.inId];
    if (a == SIZE_MAX || b == SIZE_MAX || linked.count(a) || linked.count(b)) continue;
    const Json& out = items[a];
    const Json& in = items[b];
    if (!canPair(out, in) || !isOutflow(out) || !isInflow(in)) continue;
    const Json pairId(transferPairIdFor(idOf(out), idOf(in)));
    edit.set(a, out.with("transferPairId", pairId).with("transferPairMode", mode).without("transferReviewIssue"));
    edit.set(b, in.with("transferPairId", pairId).with("transferPairMode", mode).without("transferReviewIssue"));
    linked.insert(a);
    linked.insert(b);
  }
  return edit.done();
}

Json linkManually(const Json& transactions, std::string_view idA, std::string_view idB) {
  if (!transactions.isArray()) return transactions;
  const Json* a = nullptr;
  const Json* b = nullptr;
  for (const Json& tx : transactions.items()) {
    if (!a && idOf(tx) == idA) a = &tx;
    if (!b && idOf(tx) == idB) b = &tx;
  }
  if (!a || !b || !canPair(*a, *b)) return transactions;
  const Json& in = isInflow(*a) ? *a : *b;
  const Json& out = isInflow(*a) ? *b : *a;
  return linkPairs(transactions, {{idOf(out), idOf(in)}}, true);
}

Json linkChoices(const Json& tx, const Json& others) {
  if (!others.isArray() || !validForPairing(tx)) return Json::array();
  const int64_t day = dayOf(tx);
  std::vector<std::pair<int64_t, const Json*>> found;
  for (const Json& o : others.items())
    if (canPair(tx, o)) found.emplace_back(std::llabs(dayOf(o) - day), &o);
  std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  JsonArray out;
  for (const auto& f : found) out.push_back(*f.second);
  return Json::array(std::move(out));
}

Json unlinkPair(const Json& transactions, std::string_view pairId) {
  if (!transactions.isArray() || pairId.empty()) return transactions;
  JsonArrayEdit edit(transactions);
  for (size_t i = 0; i < edit.size(); ++i)
    if (pairIdOf(edit[i]) == pairId) edit.set(i, edit[i].without("transferPairId").without("transferPairMode"));
  return edit.done();
}

Json unpairLeg(const Json& tx, const std::optional<std::string>& issue) {
  if (!tx.isObject()) return tx;
  Json leg = tx.without("transferPairId").without("transferPairMode");
  if (isInflow(tx)) leg = std::move(leg).with("type", Json("received"));
  else if (isOutflow(tx)) leg = std::move(leg).with("type", Json("sent"));
  leg = std::move(leg).with("deductible", Json(false));
  if (issue) leg = std::move(leg).with("transferReviewIssue", Json(*issue));
  return leg;
}

std::optional<std::string> pairProblem(const std::vector<Json>& legs) {
  if (legs.size() != 2) return kPartnerMissingMessage;
  const Json& a = legs[0];
  const Json& b = legs[1];
  if (!validForPairing(a, true) || !validForPairing(b, true)) return kPartnerMissingMessage;
  const std::string& account = recordText(a, "account");
  if (account == recordText(b, "account") && account != kUnassigned) return kPartnerMissingMessage;
  if (directionOf(a) == directionOf(b)) return kPartnerMissingMessage;
  if (centsOf(a) != centsOf(b)) return kDifferentAmountsMessage;
  return std::nullopt;
}

// ---- Repair -----------------------------------------------------------------

namespace {

using Groups = std::unordered_map<std::string, std::vector<Json>>;

// The last list the repair answered, with its pair groups (every one sound).
struct PairIndex {
  Json list;
  Groups groups;
};

PairIndex& pairIndex() {
  static PairIndex index;
  return index;
}

// Replaces every leg of the groups named in `broken` (each with its message).
Json unpairGroups(const Json& transactions, const Groups& groups,
                  const std::vector<std::pair<std::string, std::string>>& broken) {
  std::unordered_map<const void*, Json> replace;
  for (const auto& [pairId, message] : broken) {
    auto g = groups.find(pairId);
    if (g == groups.end()) continue;
    for (const Json& leg : g->second) replace.emplace(leg.identity(), unpairLeg(leg, message));
  }
  JsonArrayEdit edit(transactions);
  for (size_t i = 0; i < edit.size(); ++i) {
    const Json& tx = edit[i];
    if (!tx.isObject()) continue;
    auto r = replace.find(tx.identity());
    if (r != replace.end()) edit.set(i, r->second);
  }
  return edit.done();
}

Json fullRepair(const Json& transactions, PairIndex& index) {
  Groups groups;
  // The pair ids from the ledger columns, not from each record: a document
  // is repaired as it loads, and the columns read for it then are the ones
  // the first views read.
  const auto cols = ledgerColumns(transactions);
  const JsonList& items = transactions.items();
  size_t i = 0;
  for (const LedgerColumns::ChunkPtr& chunk : cols->chunks()) {
    const LedgerColumns::Chunk& c = *chunk;
    for (size_t k = 0; k < c.size; ++k, ++i)
      if (c.pair[k] != ledger_text::None) groups[std::string(cols->pairText(c.pair[k]))].push_back(items[i]);
  }
  std::vector<std::pair<std::string, std::string>> broken;
  for (const auto& [pairId, legs] : groups)
    if (auto problem = pairProblem(legs)) broken.emplace_back(pairId, *problem);
  Json result = broken.empty() ? transactions : unpairGroups(transactions, groups, broken);
  for (const auto& b : broken) groups.erase(b.first);
  index.list = result;
  index.groups = std::move(groups);
  return result;
}

// The paired records that differ between `from` and `to`, by identity:
// `gone` holds those of `from` no longer there, `come` those new in `to`.
void pairedDifference(const Json& from, const Json& to, std::vector<Json>& gone, std::vector<Json>& come) {
  const JsonList& a = from.items();
  const JsonList& b = to.items();
  const auto [front, back] = JsonList::commonEnds(a, b);
  const size_t aEnd = a.size() - back, bEnd = b.size() - back;
  if (aEnd - front == bEnd - front) {
    // Same length in between: item by item, skipping chunks both share.
    const auto& ca = a.chunks();
    const auto& cb = b.chunks();
    for (size_t k = front; k < aEnd;) {
      const size_t c = k >> JsonList::kChunkBits;
      if ((k & (JsonList::kChunkSize - 1)) == 0 && k + JsonList::kChunkSize <= aEnd && ca[c] == cb[c]) {
        k += JsonList::kChunkSize;
        continue;
      }
      if (!a[k].same(b[k])) {
        if (isPaired(a[k])) gone.push_back(a[k]);
        if (isPaired(b[k])) come.push_back(b[k]);
      }
      ++k;
    }
    return;
  }
  // Records inserted or removed in between: count each paired record's
  // occurrences on both sides, so moved records cancel out.
  std::unordered_map<const void*, std::pair<long, Json>> count;
  for (size_t k = front; k < aEnd; ++k)
    if (isPaired(a[k])) {
      auto& e = count[a[k].identity()];
      ++e.first;
      e.second = a[k];
    }
  for (size_t k = front; k < bEnd; ++k)
    if (isPaired(b[k])) {
      auto& e = count[b[k].identity()];
      --e.first;
      e.second = b[k];
    }
  for (auto& [id, e] : count) {
    for (long n = e.first; n > 0; --n) gone.push_back(e.second);
    for (long n = e.first; n < 0; ++n) come.push_back(e.second);
  }
}

// Moves the index from its list to `to`, naming the groups that changed.
void advanceIndex(PairIndex& index, const Json& to, std::unordered_set<std::string>& touched) {
  if (index.list.same(to)) return;
  std::vector<Json> gone, come;
  pairedDifference(index.list, to, gone, come);
  for (const Json& r : gone) {
    const std::string& p = pairIdOf(r);
    touched.insert(p);
    auto g = index.groups.find(p);
    if (g == index.groups.end()) continue;
    auto& legs = g->second;
    auto hit = std::find_if(legs.begin(), legs.end(), [&](const Json& l) { return l.same(r); });
    if (hit != legs.end()) legs.erase(hit);
    if (legs.empty()) index.groups.erase(g);
  }
  for (const Json& r : come) {
    const std::string& p = pairIdOf(r);
    touched.insert(p);
    index.groups[p].push_back(r);
  }
  index.list = to;
}

}  // namespace

Json repairPairs(const Json& transactions) {
  if (!transactions.isArray()) return transactions;
  return fullRepair(transactions, pairIndex());
}

Json repairPairs(const Json& previous, const Json& transactions) {
  if (!transactions.isArray()) return transactions;
  PairIndex& index = pairIndex();
  if (!previous.isArray() || !index.list.isArray()) return fullRepair(transactions, index);
  // Every group of the index's list is sound; whatever differs from it on the
  // way to `transactions` (the store's stamping since, this change) is
  // looked at again. Going through `previous` keeps each step's differing
  // middle as small as its change.
  std::unordered_set<std::string> touched;
  advanceIndex(index, previous, touched);
  advanceIndex(index, transactions, touched);
  std::vector<std::pair<std::string, std::string>> broken;
  for (const std::string& p : touched) {
    auto g = index.groups.find(p);
    if (g == index.groups.end()) continue;
    if (auto problem = pairProblem(g->second)) broken.emplace_back(p, *problem);
  }
  if (broken.empty()) return transactions;
  Json result = unpairGroups(transactions, index.groups, broken);
  for (const auto& b : broken) index.groups.erase(b.first);
  index.list = result;
  return result;
}

void dropPairingCaches() {
  pairIndex() = PairIndex{};
  chunkFactsCache().clear();
}

// ---- Transfer words and the transfer question ----------------------------------

bool looksLikeTransfer(const Json& tx) { return saysTransfer(recordText(tx, "description")); }

namespace {
bool saysTransfer(std::string_view description) {
  const std::string text = lowered(description);
  if (text.empty()) return false;
  bool says = text.find("transfer") != std::string::npos;
  if (!says)
    for (const char* w : {"tfr", "trf", "tfer", "xfer", "trnsfr"})
      if (hasWholeWord(text, w)) {
        says = true;
        break;
      }
  if (!says) return false;
  for (const char* w :
       {"salary", "salaries", "payroll", "wage", "wages", "payslip", "pay slip", "rent", "invoice", "inv", "board", "bond"})
    if (hasWholeWord(text, w)) return false;
  return true;
}

std::string normalisedDescription(std::string_view d) {
  std::string out;
  bool space = false;
  for (char c : d) {
    const bool ws = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    if (ws) {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(lowerAscii(c));
  }
  return out;
}
bool sameText(std::string_view a, std::string_view b) {
  const std::string x = normalisedDescription(a);
  return !x.empty() && x == normalisedDescription(b);
}
}  // namespace

bool sameDescription(const Json& a, const Json& b) {
  return sameText(recordText(a, "description"), recordText(b, "description"));
}

namespace {

bool askable(const Json& tx) {
  if (!tx.isObject()) return false;
  if (!isDirectionalCounted(recordText(tx, "type"))) return false;
  if (!isImported(tx) || isPaired(tx) || recordFlag(tx, "transferAnswered")) return false;
  if (!recordText(tx, "category").empty() && !isAutomaticSource(recordText(tx, "categorySource"))) return false;
  if (!validForPairing(tx)) return false;
  return looksLikeTransfer(tx);
}

}  // namespace

Json transferQuestions(const Json& transactions) {
  if (!transactions.isArray()) return Json::array();
  std::vector<const Json*> asked;
  std::unordered_set<int64_t> cents;
  for (const auto& facts : factsOf(transactions.items()))
    for (uint16_t k : facts->askedAt()) {
      const Json& tx = (*facts->chunk)[k];
      asked.push_back(&tx);
      cents.insert(centsOf(tx));
    }
  if (asked.empty()) return Json::array();
  // A row that could be paired is offered for linking, not asked about. Only
  // equal cents pair, so the pairs of the asked amounts are all that matter.
  std::unordered_set<const void*> inPairs;
  for (const CandidatePair& c :
       candidatesWhere(transactions, 3, true, [&](int64_t x) { return cents.count(x) > 0; })) {
    inPairs.insert(c.out.identity());
    inPairs.insert(c.in.identity());
  }
  JsonArray out;
  for (const Json* tx : asked)
    if (!inPairs.count(tx->identity())) out.push_back(*tx);
  return Json::array(std::move(out));
}

Json answerTransferQuestion(const Json& tx, bool counted) {
  if (!tx.isObject()) return tx;
  const std::string old = recordText(tx, "type");
  Json next = tx;
  std::string type = old;
  if (isInflow(tx)) type = counted ? "income" : "received";
  else if (isOutflow(tx)) type = counted ? "expense" : "sent";
  if (type != old) next = next.with("type", Json(type));
  if (isAutomaticSource(recordText(tx, "categorySource")) && recordText(tx, "category") == defaultCategoryFor(old))
    next = next.with("category", Json(defaultCategoryFor(type)));
  return next.with("transferAnswered", Json(true));
}

Json answerTransferQuestionById(const Json& transactions, std::string_view id, bool counted) {
  if (!transactions.isArray() || id.empty()) return transactions;
  JsonArrayEdit edit(transactions);
  for (size_t i = 0; i < edit.size(); ++i)
    if (idOf(edit[i]) == id) {
      edit.set(i, answerTransferQuestion(edit[i], counted));
      break;
    }
  return edit.done();
}

// ---- Deleting -----------------------------------------------------------------

Json deleteTransaction(const Json& state, std::string_view id, std::string_view at) {
  if (!state.isObject() || id.empty()) return state;
  const Json& list = state.get("transactions");
  if (!list.isArray()) return state;
  const Json* gone = nullptr;
  for (const Json& tx : list.items())
    if (idOf(tx) == id) {
      gone = &tx;
      break;
    }
  if (!gone) return state;
  const std::string pairId = pairIdOf(*gone);
  Json next = removeRecord(state, "transactions", id, at);
  if (pairId.empty()) return next;
  const Json& left = next.get("transactions");
  bool replaced = false;
  for (const Json& tx : left.items())
    if (recordText(tx, "mergedFrom") == id && pairIdOf(tx) == pairId) {
      replaced = true;
      break;
    }
  Json repaired;
  if (replaced) {
    // The bank row that took the hand-entered leg's place keeps the pair
    // when it is sound.
    repaired = repairPairs(left);
  } else {
    JsonArrayEdit edit(left);
    for (size_t i = 0; i < edit.size(); ++i)
      if (pairIdOf(edit[i]) == pairId) edit.set(i, unpairLeg(edit[i], std::nullopt));
    repaired = edit.done();
  }
  return repaired.same(left) ? next : next.with("transactions", repaired);
}

// ---- Totals across a selection ---------------------------------------------------

bool isSaveIntoSelection(const Json& tx, const AccountSet& accountIds) {
  if (!tx.isObject() || !isExternalFlow(tx) || recordText(tx, "type") == "transfer") return false;
  const std::string& to = recordText(tx, "toAccount");
  return !to.empty() && accountIds.count(to) && !accountIds.count(recordText(tx, "account"));
}

namespace {
bool touchesSelection(const Json& tx, const AccountSet& ids) {
  for (const char* k : {"account", "fromAccount", "toAccount"})
    if (const std::string& a = recordText(tx, k); !a.empty() && ids.count(a)) return true;
  return false;
}
}  // namespace

SelectionTransfers transfersAcrossSelection(const Json& transactions, const AccountSet& accountIds) {
  SelectionTransfers totals;
  if (accountIds.empty() || !transactions.isArray()) return totals;
  std::unordered_map<std::string, std::vector<const Json*>> legs;
  for (const Json& tx : transactions.items())
    if (isPaired(tx)) legs[pairIdOf(tx)].push_back(&tx);
  int64_t outCents = 0, inCents = 0;
  for (const Json& tx : transactions.items()) {
    if (!tx.isObject()) continue;
    if (isSaveIntoSelection(tx, accountIds)) {
      inCents += centsOf(tx);
      continue;
    }
    const bool paired = isPaired(tx);
    if (!paired && recordText(tx, "type") != "transfer") continue;
    if (!touchesSelection(tx, accountIds)) continue;
    if (paired) {
      bool internal = false;
      for (const Json* other : legs[pairIdOf(tx)])
        if (other != &tx && touchesSelection(*other, accountIds)) internal = true;
      if (internal) continue;
      if (isOutflow(tx)) outCents += centsOf(tx);
      else if (isInflow(tx)) inCents += centsOf(tx);
      continue;
    }
    const std::string& fromText = recordText(tx, "fromAccount");
    const std::string& from = fromText.empty() ? recordText(tx, "account") : fromText;
    const bool fromSel = !from.empty() && accountIds.count(from);
    const std::string& to = recordText(tx, "toAccount");
    const bool toSel = !to.empty() && accountIds.count(to);
    if (fromSel && toSel) continue;
    if (fromSel) outCents += centsOf(tx);
    else if (toSel) inCents += centsOf(tx);
  }
  totals.out = static_cast<double>(outCents) / 100;
  totals.in = static_cast<double>(inCents) / 100;
  return totals;
}

}  // namespace tolvar
