// The fields of a transaction the balance rules read, taken from the typed
// ledger columns (transactions/ledger_columns.hpp), so that balances, the
// history, the pots and safe to spend read the records out of the JSON tree
// no more than any other view does, and a change to one record reads that
// record. Account ids are the columns' account numbers: the same text has the
// same number in every version of the list while the columns' cache lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "transactions/ledger_columns.hpp"

namespace tolvar {

enum class TxKind : uint8_t { Other, Expense, Income, Received, Sent, Transfer, Invest, Save };

struct BalanceFacts {
  const Json* record = nullptr;              // the transaction itself, alive while its list is
  int32_t account = -1, from = -1, to = -1;  // account numbers; -1 when absent or empty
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
  // The whole `date` text ("" when it is no text), and its first ten
  // characters; read from the record, as only rare paths need the text.
  std::string_view date() const;
  std::string_view dayText() const {
    const std::string_view d = date();
    return d.substr(0, d.size() < 10 ? d.size() : 10);
  }
};

// The account number of a columns' account text.
inline int32_t accountNumberOf(LedgerText t) { return t == ledger_text::None ? -1 : static_cast<int32_t>(t); }

// The facts of a list, read by index, over its ledger columns.
class BalanceFactsView {
 public:
  BalanceFactsView() = default;
  explicit BalanceFactsView(std::shared_ptr<const LedgerColumns> columns) : cols_(std::move(columns)) {}

  size_t size() const { return cols_ ? cols_->size() : 0; }
  BalanceFacts operator[](size_t i) const;
  const LedgerColumns& columns() const { return *cols_; }
  const Json& record(size_t i) const { return cols_->list()[i]; }

  // The day of row i as BalanceFacts::day gives it.
  int32_t dayOf(size_t i) const {
    const LedgerColumns::Chunk& c = *cols_->chunks()[i / LedgerColumns::kChunkSize];
    const size_t k = i % LedgerColumns::kChunkSize;
    return (c.balance[k] & ledger_balance::PlainDate) ? c.day[k] : textDay(i);
  }

  // The account number of an id (-1 for an empty one, or one no
  // transaction of the list names), and the id of a number.
  int32_t accountNumber(std::string_view id) const;
  std::string_view accountText(int32_t n) const { return cols_->accountText(static_cast<LedgerText>(n)); }
  size_t accountNumbers() const { return cols_ ? cols_->texts().accounts.size() : 0; }

 private:
  int32_t textDay(size_t i) const;
  std::shared_ptr<const LedgerColumns> cols_;
};

// The facts of every transaction of `transactions` (anything but an array
// reads as an empty list), in list order.
BalanceFactsView transactionFacts(const Json& transactions);

// Whether a transaction dated `tx` is earlier than an account's start date
// `start` (texts compared as texts; calendar days by their numbers).
inline bool beforeStart(const BalanceFacts& tx, std::string_view start, int32_t startDay) {
  if (start.empty()) return false;
  if (tx.day != INT32_MIN && startDay != INT32_MIN) return tx.day < startDay;
  return tx.date() < start;
}
// The day number of a start date that is exactly a calendar date, else INT32_MIN.
int32_t startDayOf(std::string_view start);
// The day number of a text's first ten characters when they are a real
// calendar date, else INT32_MIN.
int32_t calendarDayOf(std::string_view text);

}  // namespace tolvar
