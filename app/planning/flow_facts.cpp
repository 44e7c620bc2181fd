/*
 * Classifies transactions into a set of flag bits, by two routes that share flowFlags. txFacts
 * reads one JSON record and calls it directly; FlowFacts works over the ledger columns and looks
 * the flags up in a table that flowFlags filled beforehand, so a rule changed there reaches both.
 * For the columns, the constructor first classes the category texts, because the lookup goes from
 * a row's category number to its class and then to the table.
 */
#include "planning/flow_facts.hpp"

#include <cmath>

#include "planning/money.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// A member name against a name of the same length, compared by hand: the
// library's comparison is a slow loop in WebAssembly, and every record has a
// dozen members.
template <size_t N>
bool named(std::string_view key, const char (&name)[N]) {
  // No length check here: the caller must already have matched the key's size, as the switch in
  // txFacts does. N counts the closing NUL, hence N - 1.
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

std::string_view textOf(const Json& v) { return v.isString() ? std::string_view(v.asString()) : std::string_view(); }

}  // namespace

// The length leaves at most one candidate name to compare. Matching is exact, so "tax" is Other.
FlowCategory flowCategoryOf(std::string_view c) {
  switch (c.size()) {
    case 0: return FlowCategory::None;
    case 3: return is(c, "Tax") ? FlowCategory::Tax : FlowCategory::Other;
    case 6: return is(c, "Income") ? FlowCategory::Income : FlowCategory::Other;
    case 7: return is(c, "Savings") ? FlowCategory::Savings : FlowCategory::Other;
    case 8: return is(c, "Transfer") ? FlowCategory::Transfer : FlowCategory::Other;
    case 11: return is(c, "Investments") ? FlowCategory::Investments : FlowCategory::Other;
    default: return FlowCategory::Other;
  }
}

// A paired transaction or one of type Transfer is not external, so it cannot be Income, Spending,
// Refund, Investing or SavesUnpaired. In and Out ignore pairing, which savingsIn and savingsOut
// rely on for paired records.
uint32_t flowFlags(LedgerType t, bool paired, FlowCategory c) {
  using T = LedgerType;
  const bool external = !paired && t != T::Transfer;
  const bool in = t == T::Income || t == T::Received;
  const bool out = t == T::Expense || t == T::Sent || t == T::Invest || t == T::Save;
  const bool transferCategory = c == FlowCategory::Transfer;
  const bool savingsCategory = c == FlowCategory::Savings;
  const bool investmentsCategory = c == FlowCategory::Investments;
  const bool nonSpending = transferCategory || savingsCategory || investmentsCategory || c == FlowCategory::Income;
  // Income filed under Transfer is money received, not earned.
  const bool received = t == T::Received || (t == T::Income && transferCategory);
  uint32_t flags = 0;
  if (external) flags |= TxFacts::External;
  if (in) flags |= TxFacts::In;
  if (out) flags |= TxFacts::Out;
  if (paired) flags |= TxFacts::Paired;
  if (t == T::Transfer) flags |= TxFacts::Transfer;
  if (t == T::Income && !transferCategory && external) flags |= TxFacts::Income;
  if (received) flags |= TxFacts::Received;
  if (t == T::Sent) flags |= TxFacts::Sent;
  if (t == T::Expense && external && !nonSpending) flags |= TxFacts::Spending;
  // Received money is a refund only under a category that counts as spending: Groceries qualifies,
  // no category or Tax does not, though an expense under either is still Spending.
  if (t == T::Received && external && c != FlowCategory::None && !nonSpending && c != FlowCategory::Tax)
    flags |= TxFacts::Refund;
  if (external && (t == T::Invest || (t == T::Expense && investmentsCategory))) flags |= TxFacts::Investing;
  if (external && (t == T::Save || (t == T::Expense && savingsCategory))) flags |= TxFacts::SavesUnpaired;
  return flags;
}

// The result borrows from tx through its pointer and text views, so tx must outlive it.
TxFacts txFacts(const Json& tx) {
  TxFacts f;
  f.record = &tx;
  if (!tx.isObject()) return f;
  std::string_view type;
  double amount = 0;
  for (const auto& m : tx.members()) {
    const std::string_view key = m.first;
    const Json& value = m.second;
    switch (key.size()) {
      case 4:
        if (named(key, "type")) type = textOf(value);
        else if (named(key, "date")) f.date = textOf(value);
        break;
      case 6:
        // Text such as "7", null or a non-finite number leaves the amount at 0.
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
  // Flags wait until the loop ends, since type, category and pair id may come in any member order.
  f.flags = flowFlags(ledgerTypeOf(type), !f.pairId.empty(), flowCategoryOf(f.category));
  // Refunds reduce spending: 20.00 received under Groceries gives -2000, and a transfer gives 0.
  f.spendCents = f.is(TxFacts::Spending) ? f.cents : f.is(TxFacts::Refund) ? -f.cents : 0;
  return f;
}

// ---------------------------------------------------------------------------
// Facts over the ledger columns

FlowFacts::Table::Table() {
  // Covers 8 * 2 * 7 = 112 combinations. FlowFacts::flags indexes without a bounds check, so a new
  // type or category must fit these sizes.
  for (size_t t = 0; t < 8; ++t)
    for (size_t paired = 0; paired < 2; ++paired)
      for (size_t c = 0; c < kFlowCategories; ++c)
        flags[t][paired][c] = flowFlags(static_cast<LedgerType>(t), paired != 0, static_cast<FlowCategory>(c));
}
const FlowFacts::Table FlowFacts::kTable;

FlowFacts::FlowFacts(const Json& transactions) : cols_(ledgerColumns(transactions)) {
  const LedgerTextPool& categories = texts().categories;
  categoryClass_.resize(categories.size());
  // Each distinct category text is compared once here, however many rows use it.
  for (size_t i = 0; i < categories.size(); ++i)
    categoryClass_[i] = static_cast<uint8_t>(flowCategoryOf(categories.text(static_cast<LedgerText>(i))));
}

std::string_view FlowFacts::text(size_t row, std::string_view name) const {
  return textOf(cols_->list().items()[row].get(name));
}

// Empty text and unknown text differ: the first gives None, the second no number at all, so
// accountMarks skips an id that no row uses.
std::optional<LedgerText> FlowFacts::idOf(const LedgerTextPool& pool, std::string_view text) {
  if (text.empty()) return ledger_text::None;
  const LedgerText id = pool.find(text);
  if (id == ledger_text::None) return std::nullopt;
  return id;
}

// The set holds views, so accounts must outlive it. Anything but an array gives an empty set.
SaveIds saveAccountIds(const Json& accounts) {
  SaveIds ids;
  if (!accounts.isArray()) return ids;
  for (const Json& a : accounts.items())
    if (recordText(a, "type") == "save") ids.insert(recordText(a, "id"));
  return ids;
}

}  // namespace tolvar
