// Balances and money set aside for savings goals. Accounts hold no running
// balance: every figure is derived here from the starting balance and the
// transactions that touch the account, or taken from the bank when the bank
// reports one. Money set aside from a spendable account into a savings goal
// stays in that account until the goal spends it.
//
// Every function is pure and accepts incomplete records: a missing amount is
// 0, an account id that matches no account is ignored, a missing starting
// balance is 0. Amounts are summed in whole cents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

// An account of type "save" that no bank fills (not linked, no reported
// balance).
bool isSavingsGoal(const Json& account);
// A hand-made "save", or a hand-made "transfer" marked `setAside`, that is
// not paired.
bool isSetAside(const Json& tx);
// The transaction's amount in whole cents (0 when missing or no number).
int64_t txCents(const Json& tx);

// An explicit balance effect; `in` adds to the account ("tIn"), otherwise it
// takes from it ("tOut").
struct Leg {
  std::string account;
  bool in = false;
  int64_t cents = 0;
};
struct PotPart {
  std::string source;
  int64_t cents = 0;
};
// Money a goal spent or moved on: from goal `from` (to goal `to` when the
// move went to another goal, else empty), in parts by source account.
struct GoalMove {
  size_t tx = 0;  // index in the transaction list
  std::string from;
  std::string to;
  std::vector<PotPart> parts;
};
using SourceTally = std::vector<std::pair<std::string, int64_t>>;  // in the order sources arrived

struct SetAsidePots {
  // The transactions (by index, ascending) whose legs replace their
  // ordinary balance effect, each with its legs (possibly none).
  std::vector<std::pair<size_t, std::vector<Leg>>> legs;
  std::vector<GoalMove> moves;
  std::vector<std::pair<std::string, SourceTally>> pots;  // goal -> source -> cents, every entry above 0
  int64_t totalCents = 0;

  const std::vector<Leg>* legsOf(size_t i) const;
};

SetAsidePots computeSetAsidePots(const Json& accounts, const Json& transactions);
// {legs: {txId: [{account, field, cents}]}, moves: [{id, from, to, parts: [{source, amount}]}],
//  pots: {goal: {source: amount}}, byGoal, bySource, total}, amounts in dollars.
Json setAsidePotsJson(const Json& accounts, const Json& transactions);

// account id -> balance in dollars. `allAccounts` (null: `accounts`) is the
// list set-asides are judged against.
Json computedBalances(const Json& accounts, const Json& transactions, const Json& allAccounts = Json());
// As computedBalances, but a bank-reported `apiBalance` wins.
Json accountBalances(const Json& accounts, const Json& transactions, const Json& allAccounts = Json());

// accountBalances(accounts, transactions) with the pots of those accounts
// already worked out (computeSetAsidePots(accounts, transactions)).
Json accountBalancesWith(const Json& accounts, const Json& transactions, const SetAsidePots& pots);

// Transactions dated before `date` (empty: the account's `balanceDate`) that
// touch the account.
int64_t earlierTransactionCount(const Json& account, const Json& transactions, std::string_view date = {});

struct HistoryOptions {
  std::string today;  // YYYY-MM-DD
  double days = 90;
  bool includeNonSpendable = false;
};
// {dates: [..], accounts: [{id, days: [{date, balance}]}], totals: [{date, balance}]}.
Json balanceHistory(const Json& accounts, const Json& transactions, const HistoryOptions& options);
// The same with the pots of those accounts already worked out
// (computeSetAsidePots(accounts, transactions)), for a caller that needs them
// too.
Json balanceHistoryWith(const Json& accounts, const Json& transactions, const HistoryOptions& options,
                        const SetAsidePots& pots);

double spendableTotal(const Json& accounts, const Json& transactions);
double availableToSpend(const Json& accounts, const Json& transactions);

// {balances: {id: balance}, invested, total}
Json investmentTotals(const Json& accounts, const Json& transactions);
// {byAccount: {id: amount}, total}
Json savingsTotals(const Json& accounts, const Json& transactions);
double effectiveAnnualRate(double rate, double periods = 12);
// Nothing when no savings account has a rate above 0.
std::optional<double> yearlyInterestEstimate(const Json& accounts, const Json& transactions);

}  // namespace tolvar
