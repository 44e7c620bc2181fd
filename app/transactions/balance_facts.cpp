#include "transactions/balance_facts.hpp"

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
  std::vector<TxFacts> facts;
};

struct FactsCache {
  std::unordered_map<const void*, std::shared_ptr<ChunkFacts>> byChunk;
  const void* listIdentity = nullptr;
  Json list;  // the list the view below was made for
  TxFactsView view;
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

bool is(const std::string& key, const char* name, size_t n) { return key.size() == n && std::memcmp(key.data(), name, n) == 0; }

TxFacts factsOf(const Json& tx) {
  TxFacts f;
  f.record = &tx;
  if (!tx.isObject()) return f;
  bool fromFile = false;
  for (const auto& [key, v] : tx.members()) {
    switch (key.size()) {
      case 4:
        if (is(key, "type", 4)) f.kind = v.isString() ? kindOf(v.asString()) : TxKind::Other;
        else if (is(key, "date", 4)) f.date = v.isString() ? std::string_view(v.asString()) : std::string_view();
        else if (is(key, "upId", 4)) f.bankSourced = f.bankSourced || nonEmptyText(v);
        break;
      case 6:
        if (is(key, "amount", 6)) f.cents = centsOf(v);
        break;
      case 7:
        if (is(key, "account", 7)) f.account = idOf(v);
        break;
      case 8:
        if (is(key, "setAside", 8)) f.setAsideFlag = isTruthy(v);
        else if (is(key, "bankTxId", 8)) f.bankSourced = f.bankSourced || nonEmptyText(v);
        else if (is(key, "movedOut", 8)) f.movedOut = v.isObject();
        break;
      case 9:
        if (is(key, "toAccount", 9)) f.to = idOf(v);
        break;
      case 10:
        if (is(key, "importedAs", 10)) f.importedAs = v.isArray() && !v.empty();
        break;
      case 11:
        if (is(key, "fromAccount", 11)) f.from = idOf(v);
        break;
      case 12:
        if (is(key, "importedFrom", 12)) fromFile = isTruthy(v);
        break;
      case 14:
        if (is(key, "transferPairId", 14)) f.paired = nonEmptyText(v);
        break;
      default: break;
    }
  }
  f.imported = f.bankSourced || fromFile;
  if (auto d = dayNumber(f.dayText())) f.day = static_cast<int32_t>(*d);
  return f;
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

int32_t startDayOf(std::string_view start) {
  if (start.size() != 10) return INT32_MIN;
  auto d = dayNumber(start);
  return d ? static_cast<int32_t>(*d) : INT32_MIN;
}

const TxFactsView& transactionFacts(const Json& transactions) {
  FactsCache& c = cache();
  if (!transactions.isArray()) {
    c.view = TxFactsView();
    c.list = Json();
    c.listIdentity = nullptr;
    return c.view;
  }
  if (c.listIdentity == transactions.identity() && c.list.same(transactions)) return c.view;
  const JsonList& items = transactions.items();
  std::unordered_map<const void*, std::shared_ptr<ChunkFacts>> next;
  next.reserve(items.chunks().size());
  TxFactsView view;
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
      for (size_t k = 0; k < n; ++k) entry->facts.push_back(factsOf((*chunk)[k]));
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
  c.view = TxFactsView();
  c.list = Json();
  c.listIdentity = nullptr;
  interner().byText.clear();
  interner().texts.clear();
  interner().lastText = nullptr;
}

}  // namespace tolvar
