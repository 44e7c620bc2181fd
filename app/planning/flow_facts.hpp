// What the flow figures read of each transaction: whether it is an external
// flow, income, spending, a refund, saving or investing... (the
// classification of the transaction rules: isExternalFlow, isSpending,
// isRefund, spendAmount...), which a test holds them to.
//
// FlowFacts reads them off the typed ledger columns (ledger_columns.hpp),
// which every view shares, so the records are read out of the document once
// for all of them: a row's flags follow from its type, whether it is paired
// and which of a few categories it is in, through one table. TxFacts is the
// same classification read from one record, with its texts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json.hpp"
#include "planning/periods.hpp"
#include "transactions/ledger_columns.hpp"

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

// YYYYMMDD of a YYYY-MM-DD text, else -1 (ledgerDateKey).
inline int32_t dateKey(std::string_view date) { return ledgerDateKey(date); }

// The categories that decide how a transaction counts; Other is any other
// category, None none at all.
enum class FlowCategory : uint8_t { None, Transfer, Savings, Investments, Income, Tax, Other };
inline constexpr size_t kFlowCategories = 7;
FlowCategory flowCategoryOf(std::string_view category);
// TxFacts's flags of a transaction of that type, paired or not, in that
// category.
uint32_t flowFlags(LedgerType type, bool paired, FlowCategory category);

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

// The facts of one record, read from its members (the classification FlowFacts
// is held to).
TxFacts txFacts(const Json& tx);

// The ids of the accounts of type "save".
SaveIds saveAccountIds(const Json& accounts);

class FlowFacts;

// One row of the columns, as the flow figures read it.
struct FlowRow {
  const FlowFacts& facts;
  const LedgerColumns::Chunk& c;
  size_t k;    // the slot in the chunk
  size_t row;  // the row in the list

  inline uint32_t flags() const;
  bool is(uint32_t f) const { return (flags() & f) != 0; }
  bool countsInSpending() const { return is(TxFacts::Spending | TxFacts::Refund); }
  // ledgerDateKey of the date; -1 sends a test to the date's text.
  int32_t key() const { return c.dateKey[k]; }
  // The amount's whole cents (for a row with a direction; 0 otherwise).
  int64_t cents() const { return c.cents[k] * c.direction[k]; }
  // spendAmount in cents: spending and refunds are out and in, so the sign
  // is the columns' own turned round.
  int64_t spendCents() const { return countsInSpending() ? -c.cents[k] : 0; }
  LedgerText account() const { return c.account[k]; }
  LedgerText toAccount() const { return c.toAccount[k]; }
  LedgerText category() const { return c.category[k]; }
  LedgerText profile() const { return c.profile[k]; }
  LedgerText pair() const { return c.pair[k]; }
  // Texts the columns do not hold, read from the record.
  inline std::string_view date() const;
  inline std::string_view description() const;
};

// Account numbers marked as in a set (of account ids).
using AccountMarks = std::vector<char>;

class FlowFacts {
 public:
  // The facts of a transactions list (ledgerColumns(transactions)).
  explicit FlowFacts(const Json& transactions);

  const LedgerColumns& columns() const { return *cols_; }
  const LedgerTextPools& texts() const { return cols_->texts(); }

  // fn(const FlowRow&) for each row, in order.
  template <class F>
  void forEach(F&& fn) const {
    const auto& chunks = cols_->chunks();
    for (size_t n = 0; n < chunks.size(); ++n) {
      const LedgerColumns::Chunk& c = *chunks[n];
      const size_t first = n * LedgerColumns::kChunkSize;
      for (size_t k = 0; k < c.size; ++k) fn(FlowRow{*this, c, k, first + k});
    }
  }

  uint32_t flags(const LedgerColumns::Chunk& c, size_t k) const {
    const size_t cat = categoryClass_[c.category[k]];
    return kTable.flags[static_cast<size_t>(c.type[k])][c.pair[k] != ledger_text::None][cat];
  }
  // The record's member as text ("" when it is no text).
  std::string_view text(size_t row, std::string_view name) const;

  // A text's number in a pool: None for the empty text, nothing when no row
  // has it.
  static std::optional<LedgerText> idOf(const LedgerTextPool& pool, std::string_view text);
  // The accounts pool's numbers of the ids in `ids`.
  template <class Texts>
  AccountMarks accountMarks(const Texts& ids) const {
    AccountMarks marks(texts().accounts.size(), 0);
    for (const auto& id : ids)
      if (const auto n = idOf(texts().accounts, id)) marks[*n] = 1;
    return marks;
  }

 private:
  struct Table {
    Table();
    uint32_t flags[8][2][kFlowCategories];
  };
  static const Table kTable;
  std::shared_ptr<const LedgerColumns> cols_;
  std::vector<uint8_t> categoryClass_;  // FlowCategory by category number
};

uint32_t FlowRow::flags() const { return facts.flags(c, k); }
std::string_view FlowRow::date() const { return facts.text(row, "date"); }
std::string_view FlowRow::description() const { return facts.text(row, "description"); }

// DateSpanTest over rows: from <= date <= to as comparing the texts decides,
// by the date keys where the row's date and both ends have one.
class RowSpan {
 public:
  RowSpan(std::string_view from, std::string_view to)
      : from_(from), to_(to), fromKey_(dateKey(from)), toKey_(dateKey(to)), keyed_(fromKey_ >= 0 && toKey_ >= 0) {}
  bool operator()(const FlowRow& r) const {
    const int32_t key = r.key();
    if (key >= 0 && keyed_) return fromKey_ <= key && key <= toKey_;
    return text(r.date());
  }
  bool text(std::string_view date) const { return from_ <= date && date <= to_; }
  const std::string& from() const { return from_; }
  const std::string& to() const { return to_; }

 private:
  std::string from_, to_;
  int32_t fromKey_, toKey_;
  bool keyed_;
};

// A reporting period's test over rows (PeriodFilter's: a dated row within
// the period's range, any dated row without a range), or no test at all.
class RowPeriod {
 public:
  explicit RowPeriod(const PeriodFilter& p) {
    if (p.range()) span_.emplace(p.range()->start, p.range()->end);
  }
  explicit RowPeriod(const std::optional<PeriodFilter>& test) : any_(!test) {
    if (test && test->range()) span_.emplace(test->range()->start, test->range()->end);
  }
  bool operator()(const FlowRow& r) const {
    if (any_) return true;
    if (r.key() >= 0 && !span_) return true;
    if (r.key() >= 0 && span_) return (*span_)(r);
    const std::string_view date = r.date();
    if (date.empty()) return false;
    return !span_ || span_->text(date);
  }

 private:
  bool any_ = false;
  std::optional<RowSpan> span_;
};

}  // namespace tolvar
