#include "transactions/balance_facts.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>

#include "planning/dates.hpp"
#include "planning/money.hpp"

namespace tolvar {

namespace {

struct Interner {
  std::unordered_map<std::string_view, int32_t> byText;  // views into `texts`
  std::deque<std::string> texts;
  // The last text looked up: transactions name the same few accounts.
  const std::string* lastText = nullptr;
  int32_t lastId = -1;
};
Interner& interner() {
  static Interner i;
  return i;
}

struct ChunkFacts {
  JsonList::ChunkPtr chunk;  // keeps the records (and the views into them) alive
  std::vector<BalanceFacts> facts;
};

struct FactsCache {
  std::unordered_map<const void*, std::shared_ptr<ChunkFacts>> byChunk;
  const void* listIdentity = nullptr;
  Json list;  // the list the view below was made for
  BalanceFactsView view;
};
FactsCache& cache() {
  static FactsCache c;
  return c;
}

TxKind kindOf(const std::string& t) {
  switch (t.size()) {
    case 4: return t == "save" ? TxKind::Save : t == "sent" ? TxKind::Sent : TxKind::Other;
    case 6: return t == "income" ? TxKind::Income : t == "invest" ? TxKind::Invest : TxKind::Other;
    case 7: return t == "expense" ? TxKind::Expense : TxKind::Other;
    case 8: return t == "received" ? TxKind::Received : t == "transfer" ? TxKind::Transfer : TxKind::Other;
    default: return TxKind::Other;
  }
}

int32_t idOf(const Json& v) {
  if (!v.isString() || v.asString().empty()) return -1;
  Interner& in = interner();
  const std::string& text = v.asString();
  if (in.lastText && *in.lastText == text) return in.lastId;
  const int32_t id = internAccountId(text);
  in.lastText = &accountIdText(id);
  in.lastId = id;
  return id;
}
bool nonEmptyText(const Json& v) { return v.isString() && !v.asString().empty(); }

int64_t centsOf(const Json& a) {
  if (a.isNumber()) return std::isfinite(a.asNumber()) ? amountCents(a.asNumber()) : 0;
  auto v = moneyValue(a);
  return v ? amountCents(*v) : 0;
}

// Keys of one length told apart by their first letters before the whole
// text is compared: most members are none of the ones read here.
inline bool is(const std::string& key, const char* name, size_t n) {
  const char* k = key.data();
  return k[0] == name[0] && k[1] == name[1] && std::memcmp(k + 2, name + 2, n - 2) == 0;
}

// The day number of a real calendar date (so that days compare by number
// exactly as their texts do), else INT32_MIN.
int32_t calendarDay(std::string_view text) {
  const auto d = parseIsoDate(text);
  if (!d || !isValidCalendarDate(d->year, d->month, d->day)) return INT32_MIN;
  return static_cast<int32_t>(daysFromCivil(d->year, d->month, d->day));
}

// The members a transaction's facts come from, found in one walk over its
// keys without reading any text value yet.
struct FactMembers {
  const Json* type = nullptr;
  const Json* date = nullptr;
  const Json* amount = nullptr;
  const Json* account = nullptr;
  const Json* from = nullptr;
  const Json* to = nullptr;
  const Json* setAside = nullptr;
  const Json* upId = nullptr;
  const Json* bankTxId = nullptr;
  const Json* movedOut = nullptr;
  const Json* importedAs = nullptr;
  const Json* importedFrom = nullptr;
  const Json* pairId = nullptr;
};

void findFactMembers(const Json& tx, FactMembers& m) {
  for (const auto& [key, v] : tx.members()) {
    switch (key.size()) {
      case 4:
        if (is(key, "type", 4)) m.type = &v;
        else if (is(key, "date", 4)) m.date = &v;
        else if (is(key, "upId", 4)) m.upId = &v;
        break;
      case 6:
        if (is(key, "amount", 6)) m.amount = &v;
        break;
      case 7:
        if (is(key, "account", 7)) m.account = &v;
        break;
      case 8:
        if (is(key, "setAside", 8)) m.setAside = &v;
        else if (is(key, "bankTxId", 8)) m.bankTxId = &v;
        else if (is(key, "movedOut", 8)) m.movedOut = &v;
        break;
      case 9:
        if (is(key, "toAccount", 9)) m.to = &v;
        break;
      case 10:
        if (is(key, "importedAs", 10)) m.importedAs = &v;
        break;
      case 11:
        if (is(key, "fromAccount", 11)) m.from = &v;
        break;
      case 12:
        if (is(key, "importedFrom", 12)) m.importedFrom = &v;
        break;
      case 14:
        if (is(key, "transferPairId", 14)) m.pairId = &v;
        break;
      default: break;
    }
  }
}

BalanceFacts factsFrom(const Json& tx, const FactMembers& m) {
  BalanceFacts f;
  f.record = &tx;
  if (m.type && m.type->isString()) f.kind = kindOf(m.type->asString());
  if (m.date && m.date->isString()) f.date = m.date->asString();
  if (m.amount) f.cents = centsOf(*m.amount);
  if (m.account) f.account = idOf(*m.account);
  if (m.from) f.from = idOf(*m.from);
  if (m.to) f.to = idOf(*m.to);
  f.setAsideFlag = m.setAside && isTruthy(*m.setAside);
  f.bankSourced = (m.upId && nonEmptyText(*m.upId)) || (m.bankTxId && nonEmptyText(*m.bankTxId));
  f.imported = f.bankSourced || (m.importedFrom && isTruthy(*m.importedFrom));
  f.paired = m.pairId && nonEmptyText(*m.pairId);
  f.importedAs = m.importedAs && m.importedAs->isArray() && !m.importedAs->empty();
  f.movedOut = m.movedOut && m.movedOut->isObject();
  f.day = calendarDay(f.dayText());
  return f;
}

// The facts of the first `n` records of a chunk. The records and their
// texts lie apart in memory: finding every record's members before reading
// any text lets those reads overlap instead of waiting on each in turn.
void chunkFacts(const JsonList::Chunk& chunk, size_t n, std::vector<BalanceFacts>& out) {
  // Tight loops of independent reads first (each record's member list, the
  // keys too long to be held in place, then the first byte of the texts
  // read below), so the memory system fetches many at once; `touched` only
  // keeps those reads from being left out.
  size_t touched = 0;
  for (size_t k = 0; k < n; ++k)
    if (chunk[k].isObject() && !chunk[k].members().empty()) touched += chunk[k].members().front().first.size();
  for (size_t k = 0; k < n; ++k)
    if (chunk[k].isObject())
      for (const auto& m : chunk[k].members())
        if (m.first.size() > 10) touched += static_cast<unsigned char>(m.first[0]);
  std::array<FactMembers, JsonList::kChunkSize> found{};
  for (size_t k = 0; k < n; ++k)
    if (chunk[k].isObject()) findFactMembers(chunk[k], found[k]);
  auto firstByte = [](const Json* v) -> size_t {
    return v && v->isString() && !v->asString().empty() ? static_cast<unsigned char>(v->asString()[0]) : 0;
  };
  for (size_t k = 0; k < n; ++k) touched += firstByte(found[k].type) + firstByte(found[k].date) + firstByte(found[k].account);
  out.reserve(n + (touched == SIZE_MAX ? 1 : 0));
  for (size_t k = 0; k < n; ++k) out.push_back(factsFrom(chunk[k], found[k]));
}

}  // namespace

int32_t internAccountId(std::string_view id) {
  if (id.empty()) return -1;
  Interner& in = interner();
  auto it = in.byText.find(id);
  if (it != in.byText.end()) return it->second;
  const int32_t n = static_cast<int32_t>(in.texts.size());
  in.texts.emplace_back(id);
  in.byText.emplace(std::string_view(in.texts.back()), n);
  return n;
}

int32_t findAccountId(std::string_view id) {
  if (id.empty()) return -1;
  const Interner& in = interner();
  auto it = in.byText.find(id);
  return it == in.byText.end() ? -1 : it->second;
}

const std::string& accountIdText(int32_t id) { return interner().texts[static_cast<size_t>(id)]; }
size_t internedCount() { return interner().texts.size(); }

int32_t startDayOf(std::string_view start) { return start.size() == 10 ? calendarDay(start) : INT32_MIN; }

const BalanceFactsView& transactionFacts(const Json& transactions) {
  FactsCache& c = cache();
  if (!transactions.isArray()) {
    c.view = BalanceFactsView();
    c.list = Json();
    c.listIdentity = nullptr;
    return c.view;
  }
  if (c.listIdentity == transactions.identity() && c.list.same(transactions)) return c.view;
  const JsonList& items = transactions.items();
  std::unordered_map<const void*, std::shared_ptr<ChunkFacts>> next;
  next.reserve(items.chunks().size());
  BalanceFactsView view;
  view.chunks_.reserve(items.chunks().size());
  view.size_ = items.size();
  size_t left = items.size();
  for (const JsonList::ChunkPtr& chunk : items.chunks()) {
    const size_t n = std::min(left, JsonList::kChunkSize);
    left -= n;
    std::shared_ptr<ChunkFacts> entry;
    if (auto it = c.byChunk.find(chunk.get()); it != c.byChunk.end() && it->second->facts.size() == n) {
      entry = it->second;
    } else {
      entry = std::make_shared<ChunkFacts>();
      entry->chunk = chunk;
      entry->facts.reserve(n);
      chunkFacts(*chunk, n, entry->facts);
    }
    view.chunks_.push_back(entry->facts.data());
    next.emplace(chunk.get(), std::move(entry));
  }
  c.byChunk = std::move(next);
  c.view = std::move(view);
  c.list = transactions;
  c.listIdentity = transactions.identity();
  return c.view;
}

void dropTransactionFacts() {
  FactsCache& c = cache();
  c.byChunk.clear();
  c.view = BalanceFactsView();
  c.list = Json();
  c.listIdentity = nullptr;
  interner().byText.clear();
  interner().texts.clear();
  interner().lastText = nullptr;
}

}  // namespace tolvar

