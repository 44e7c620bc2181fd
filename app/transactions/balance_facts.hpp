// The few fields of a transaction the balance rules read, kept per array
// chunk of the transaction list (by the chunk's identity), so that balances,
// the history and the pots walk compact records instead of looking members up,
// and a change to one record rebuilds one chunk's facts. Account ids are
// interned: the same text always has the same number while the cache lives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

enum class TxKind : uint8_t { Other, Expense, Income, Received, Sent, Transfer, Invest, Save };

struct BalanceFacts {
  const Json* record = nullptr;  // the transaction itself, alive while its chunk is cached
  std::string_view date;         // the whole `date` text
  int32_t account = -1, from = -1, to = -1;  // interned ids; -1 when absent or empty
  int32_t day = INT32_MIN;                   // day number of the date's first ten characters
  int64_t cents = 0;
  TxKind kind = TxKind::Other;
  bool setAsideFlag = false;
  bool bankSourced = false;
  bool imported = false;  // bank-sourced or from a file
  bool paired = false;
  bool importedAs = false;  // remembers fingerprints
  bool movedOut = false;

  bool inflow() const { return kind == TxKind::Income || kind == TxKind::Received; }
  bool outflow() const { return kind == TxKind::Expense || kind == TxKind::Sent || kind == TxKind::Invest || kind == TxKind::Save; }
  bool movesToAccount() const { return kind == TxKind::Transfer || kind == TxKind::Invest || kind == TxKind::Save; }
  // A hand-made "save" or set-aside "transfer" that is not paired.
  bool setAside() const {
    return (kind == TxKind::Save || (kind == TxKind::Transfer && setAsideFlag)) && !imported && !importedAs && !paired;
  }
  std::string_view dayText() const { return date.substr(0, date.size() < 10 ? date.size() : 10); }
};

// The facts of a list, read by index; they lie in the cached chunks.
class BalanceFactsView {
 public:
  size_t size() const { return size_; }
  const BalanceFacts& operator[](size_t i) const { return chunks_[i >> JsonList::kChunkBits][i & (JsonList::kChunkSize - 1)]; }

 private:
  friend const BalanceFactsView& transactionFacts(const Json& transactions);
  std::vector<const BalanceFacts*> chunks_;
  size_t size_ = 0;
};

// The facts of every transaction of `transactions`, in list order. The
// result stays valid until the next call or until the cache is dropped.
const BalanceFactsView& transactionFacts(const Json& transactions);

// Whether a transaction dated `tx` is earlier than an account's start date
// `start` (texts compared as texts; calendar days by their numbers).
inline bool beforeStart(const BalanceFacts& tx, std::string_view start, int32_t startDay) {
  if (start.empty()) return false;
  if (tx.day != INT32_MIN && startDay != INT32_MIN) return tx.day < startDay;
  return tx.date < start;
}
// The day number of a start date that is exactly a calendar date, else INT32_MIN.
int32_t startDayOf(std::string_view start);

// The interned number of an id (-1 for an empty text) and back.
int32_t internAccountId(std::string_view id);
int32_t findAccountId(std::string_view id);  // -1 when never interned
const std::string& accountIdText(int32_t id);
size_t internedCount();

void dropTransactionFacts();

}  // namespace tolvar
