/*
 * Turns the packed columns of a transaction list into one BalanceFacts per row, for code that
 * works out balances. transactionFacts wraps the columns in a view, and indexing the view unpacks
 * a row on demand. Days come from the column where the stored date is plain and are parsed from
 * the record's text otherwise. A view without columns can answer accountNumber, but indexing needs
 * columns and an index in range.
 */
#include "transactions/balance_facts.hpp"

#include "planning/dates.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

// Reads only the first ten characters, so "2024-01-02T08:00" counts as 2024-01-02. Text that is no
// date, or an impossible one such as 2024-02-30, gives INT32_MIN, which sorts before real days.
int32_t calendarDayOf(std::string_view text) {
  const auto d = parseIsoDate(text.substr(0, text.size() < 10 ? text.size() : 10));
  if (!d || !isValidCalendarDate(d->year, d->month, d->day)) return INT32_MIN;
  return static_cast<int32_t>(daysFromCivil(d->year, d->month, d->day));
}

// Stricter than calendarDayOf: a date with a time after it is refused, not cut short.
int32_t startDayOf(std::string_view start) { return start.size() == 10 ? calendarDayOf(start) : INT32_MIN; }

std::string_view BalanceFacts::date() const { return record ? std::string_view(recordText(*record, "date")) : std::string_view(); }

int32_t BalanceFactsView::textDay(size_t i) const { return calendarDayOf(recordText(record(i), "date")); }

BalanceFacts BalanceFactsView::operator[](size_t i) const {
  // The columns are stored in chunks, so `i` splits into a chunk and a place within it.
  const LedgerColumns::Chunk& c = *cols_->chunks()[i / LedgerColumns::kChunkSize];
  const size_t k = i % LedgerColumns::kChunkSize;
  const uint8_t bits = cols_->balance(i);
  BalanceFacts f;
  f.record = &record(i);
  f.account = accountNumberOf(c.account[k]);
  f.from = accountNumberOf(c.fromAccount[k]);
  f.to = accountNumberOf(c.toAccount[k]);
  f.day = (bits & ledger_balance::PlainDate) ? c.day[k] : textDay(i);
  f.cents = c.magnitude[k];
  // The two enumerations name the stored types in the same order.
  f.kind = static_cast<TxKind>(c.type[k]);
  f.setAsideFlag = bits & ledger_balance::SetAside;
  f.bankSourced = bits & ledger_balance::BankSourced;
  f.imported = bits & (ledger_balance::BankSourced | ledger_balance::FromFile);
  f.paired = c.pair[k] != ledger_text::None;
  f.importedAs = bits & ledger_balance::ImportedAs;
  f.movedOut = bits & ledger_balance::MovedOut;
  return f;
}

// The cast of the stored type in operator[] relies on these values being equal; reordering either
// enumeration stops the build here.
static_assert(static_cast<int>(TxKind::Save) == static_cast<int>(LedgerType::Save) &&
              static_cast<int>(TxKind::Transfer) == static_cast<int>(LedgerType::Transfer) &&
              static_cast<int>(TxKind::Expense) == static_cast<int>(LedgerType::Expense) &&
              static_cast<int>(TxKind::Income) == static_cast<int>(LedgerType::Income) &&
              static_cast<int>(TxKind::Received) == static_cast<int>(LedgerType::Received) &&
              static_cast<int>(TxKind::Sent) == static_cast<int>(LedgerType::Sent) &&
              static_cast<int>(TxKind::Invest) == static_cast<int>(LedgerType::Invest));

int32_t BalanceFactsView::accountNumber(std::string_view id) const {
  return cols_ ? accountNumberOf(cols_->texts().accounts.find(id)) : -1;
}

BalanceFactsView transactionFacts(const Json& transactions) { return BalanceFactsView(ledgerColumns(transactions)); }

}  // namespace tolvar
