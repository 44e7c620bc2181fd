#include "planning/flow_facts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "core/ops.hpp"
#include "planning/money.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// A member name against a name of the same length, compared by hand: the
// library's comparison is a slow loop in WebAssembly, and every record has a
// dozen members.
template <size_t N>
bool named(const std::string& key, const char (&name)[N]) {
  for (size_t i = 0; i < N - 1; ++i)
    if (key[i] != name[i]) return false;
  return true;
}

template <size_t N>
bool is(std::string_view text, const char (&name)[N]) {
  if (text.size() != N - 1) return false;
  for (size_t i = 0; i < N - 1; ++i)
    if (text[i] != name[i]) return false;
  return true;
}

enum class Type { Other, Expense, Income, Received, Sent, Transfer, Invest, Save };

Type typeNamed(std::string_view t) {
  switch (t.size()) {
    case 4: return is(t, "sent") ? Type::Sent : is(t, "save") ? Type::Save : Type::Other;
    case 6: return is(t, "income") ? Type::Income : is(t, "invest") ? Type::Invest : Type::Other;
    case 7: return is(t, "expense") ? Type::Expense : Type::Other;
    case 8: return is(t, "received") ? Type::Received : is(t, "transfer") ? Type::Transfer : Type::Other;
    default: return Type::Other;
  }
}

std::string_view textOf(const Json& v) { return v.isString() ? std::string_view(v.asString()) : std::string_view(); }

struct Entry {
  JsonList::ChunkPtr chunk;  // held, so the chunk (and the texts viewed) outlives its facts
  std::array<TxFacts, JsonList::kChunkSize> facts;
  uint64_t pass = 0;
};

struct Cache {
  std::unordered_map<const void*, std::unique_ptr<Entry>> entries;
  uint64_t pass = 0;
  size_t largest = 0;  // the most chunks one pass has read
  int depth = 0;
};
// Passes a chunk may go unread before it can be let go.
constexpr uint64_t kKeepPasses = 16;

Cache& cache() {
  static Cache* c = [] {
    auto* made = new Cache();
    registerCacheDrop([] { TxFactsCache::drop(); });
    return made;
  }();
  return *c;
}

}  // namespace

int32_t dateKey(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return -1;
  int32_t k = 0;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    const char c = d[i];
    if (c < '0' || c > '9') return -1;
    k = k * 10 + (c - '0');
  }
  return k;
}

TxFacts txFacts(const Json& tx) {
  TxFacts f;
  f.record = &tx;
  if (!tx.isObject()) return f;
  std::string_view type;
  double amount = 0;
  for (const auto& [key, value] : tx.members()) {
    switch (key.size()) {
      case 4:
        if (named(key, "type")) type = textOf(value);
        else if (named(key, "date")) f.date = textOf(value);
        break;
      case 6:
        if (named(key, "amount") && value.isNumber() && std::isfinite(value.asNumber())) amount = value.asNumber();
        break;
      case 7:
        if (named(key, "account")) f.account = textOf(value);
        else if (named(key, "profile")) f.profile = textOf(value);
        break;
      case 8:
        if (named(key, "category")) f.category = textOf(value);
        break;
      case 9:
        if (named(key, "toAccount")) f.toAccount = textOf(value);
        break;
      case 11:
        if (named(key, "description")) f.description = textOf(value);
        break;
      case 14:
        if (named(key, "transferPairId")) f.pairId = textOf(value);
        break;
      default:
        break;
    }
  }
  f.cents = amountCents(amount);
  f.day = dateKey(f.date);
  const std::string_view c = f.category;
  const Type t = typeNamed(type);
  const bool paired = !f.pairId.empty();
  const bool external = !paired && t != Type::Transfer;
  const bool in = t == Type::Income || t == Type::Received;
  const bool out = t == Type::Expense || t == Type::Sent || t == Type::Invest || t == Type::Save;
  const bool transferCategory = is(c, "Transfer");
  const bool savingsCategory = is(c, "Savings");
  const bool investmentsCategory = is(c, "Investments");
  const bool nonSpending = transferCategory || savingsCategory || investmentsCategory || is(c, "Income");
  // Income filed under Transfer is money received, not earned.
  const bool received = t == Type::Received || (t == Type::Income && transferCategory);
  uint32_t flags = 0;
  if (external) flags |= TxFacts::External;
  if (in) flags |= TxFacts::In;
  if (out) flags |= TxFacts::Out;
  if (paired) flags |= TxFacts::Paired;
  if (t == Type::Transfer) flags |= TxFacts::Transfer;
  if (t == Type::Income && !transferCategory && external) flags |= TxFacts::Income;
  if (received) flags |= TxFacts::Received;
  if (t == Type::Sent) flags |= TxFacts::Sent;
  if (t == Type::Expense && external && !nonSpending) flags |= TxFacts::Spending;
  if (t == Type::Received && external && !c.empty() && !nonSpending && !is(c, "Tax")) flags |= TxFacts::Refund;
  if (external && (t == Type::Invest || (t == Type::Expense && investmentsCategory))) flags |= TxFacts::Investing;
  if (external && (t == Type::Save || (t == Type::Expense && savingsCategory))) flags |= TxFacts::SavesUnpaired;
  f.flags = flags;
  f.spendCents = f.is(TxFacts::Spending) ? f.cents : f.is(TxFacts::Refund) ? -f.cents : 0;
  return f;
}

const TxFacts* TxFactsCache::chunkFacts(const JsonList::ChunkPtr& chunk) {
  Cache& c = cache();
  auto [it, fresh] = c.entries.try_emplace(chunk.get());
  if (fresh) {
    it->second = std::make_unique<Entry>();
    Entry& e = *it->second;
    e.chunk = chunk;
    for (size_t i = 0; i < JsonList::kChunkSize; ++i) e.facts[i] = txFacts((*chunk)[i]);
  }
  it->second->pass = c.pass;
  return it->second->facts.data();
}

void TxFactsCache::beginPass(size_t chunks) {
  Cache& c = cache();
  if (c.depth++ == 0) ++c.pass;
  c.largest = std::max(c.largest, chunks);
}

// Once the cache holds well more than the largest list read, the chunks no
// pass has read lately are let go: the older versions of a changed list fall
// away, the current one stays.
void TxFactsCache::endPass() {
  Cache& c = cache();
  if (--c.depth != 0) return;
  if (c.entries.size() <= 2 * c.largest + 64) return;
  for (auto it = c.entries.begin(); it != c.entries.end();)
    it = it->second->pass + kKeepPasses >= c.pass ? std::next(it) : c.entries.erase(it);
}

void TxFactsCache::drop() { cache().entries.clear(); }
size_t TxFactsCache::size() { return cache().entries.size(); }

SaveIds saveAccountIds(const Json& accounts) {
  SaveIds ids;
  if (!accounts.isArray()) return ids;
  for (const Json& a : accounts.items())
    if (recordText(a, "type") == "save") ids.insert(recordText(a, "id"));
  return ids;
}

}  // namespace tolvar
