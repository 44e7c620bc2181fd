// What the flow figures read of each transaction, read once per record and
// kept per chunk of the transaction list (by the chunk's identity), so a
// view asked again after one changed record re-reads one chunk, not 100,000
// records. Each fact is the classification of the transaction rules
// (isExternalFlow, isSpending, isRefund, spendAmount...), which a test holds
// them to.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "core/json.hpp"

namespace tolvar {

using SaveIds = std::unordered_set<std::string_view>;

struct TxFacts {
  enum : uint32_t {
    External = 1 << 0,       // isExternalFlow
    In = 1 << 1,             // isInflow
    Out = 1 << 2,            // isOutflow
    Income = 1 << 3,         // isIncome
    Received = 1 << 4,       // isReceived (the effective type)
    Sent = 1 << 5,           // isSent
    Refund = 1 << 6,         // isRefund
    Spending = 1 << 7,       // isSpending
    Investing = 1 << 8,      // isInvesting
    Paired = 1 << 9,         // isPaired
    SavesUnpaired = 1 << 10, // isSavingsIn of an unpaired transaction
    Transfer = 1 << 11,      // type "transfer"
  };
  const Json* record = nullptr;
  std::string_view date, category, account, toAccount, pairId, description, profile;
  // The date as the number YYYYMMDD when it is written YYYY-MM-DD, else -1:
  // dates compare as their texts do, without comparing texts.
  int32_t day = -1;
  int64_t cents = 0;       // the amount's whole cents
  int64_t spendCents = 0;  // spendAmount in cents (refunds negative)
  uint32_t flags = 0;

  bool is(uint32_t f) const { return (flags & f) != 0; }
  bool countsInSpending() const { return is(Spending | Refund); }
  // isSavingsIn / isSavingsOut, given the ids of the savings accounts.
  bool savingsIn(const SaveIds& saveAccounts) const {
    return is(Paired) ? is(In) && saveAccounts.count(account) : is(SavesUnpaired);
  }
  bool savingsOut(const SaveIds& saveAccounts) const {
    return is(Paired) && is(Out) && saveAccounts.count(account);
  }
};

// YYYYMMDD of a YYYY-MM-DD text, else -1.
int32_t dateKey(std::string_view date);

// Whether a transaction's date lies from `from` to `to` (YYYY-MM-DD texts),
// as comparing the texts decides.
struct DateSpanTest {
  std::string_view from, to;
  int32_t fromKey, toKey;
  DateSpanTest(std::string_view f, std::string_view t) : from(f), to(t), fromKey(dateKey(f)), toKey(dateKey(t)) {}
  bool operator()(const TxFacts& x) const {
    if (x.day >= 0 && fromKey >= 0 && toKey >= 0) return fromKey <= x.day && x.day <= toKey;
    return from <= x.date && x.date <= to;
  }
};

// The facts of one record (no cache).
TxFacts txFacts(const Json& tx);

// Calls fn(const TxFacts&) for each transaction of the list, in order, from
// the facts kept for its chunks.
class TxFactsCache {
 public:
  template <class F>
  static void forEach(const Json& list, F&& fn) {
    if (!list.isArray()) return;
    const JsonList& items = list.items();
    const size_t n = items.size();
    const auto& chunks = items.chunks();
    beginPass(chunks.size());
    for (size_t k = 0; k < chunks.size(); ++k) {
      const TxFacts* facts = chunkFacts(chunks[k]);
      const size_t end = std::min(JsonList::kChunkSize, n - k * JsonList::kChunkSize);
      for (size_t i = 0; i < end; ++i) fn(facts[i]);
    }
    endPass();
  }
  // Calls fn(chunk, facts, count) for each chunk of the list, in order: for
  // callers that keep sums of their own per chunk.
  template <class F>
  static void forEachChunk(const Json& list, F&& fn) {
    if (!list.isArray()) return;
    const JsonList& items = list.items();
    const size_t n = items.size();
    const auto& chunks = items.chunks();
    beginPass(chunks.size());
    for (size_t k = 0; k < chunks.size(); ++k)
      fn(chunks[k], chunkFacts(chunks[k]), std::min(JsonList::kChunkSize, n - k * JsonList::kChunkSize));
    endPass();
  }
  static void drop();
  static size_t size();

 private:
  static const TxFacts* chunkFacts(const JsonList::ChunkPtr& chunk);
  static void beginPass(size_t chunks);
  static void endPass();
};

// The ids of the accounts of type "save".
SaveIds saveAccountIds(const Json& accounts);

}  // namespace tolvar
