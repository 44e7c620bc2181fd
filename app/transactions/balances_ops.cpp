// Balances, set-aside pots, the savings summaries and the removals of
// accounts, stray names and connections, registered by name.
#include "core/ops.hpp"
#include "transactions/account_removal.hpp"
#include "transactions/balances.hpp"
#include "transactions/transactions_ops.hpp"

namespace tolvar {
namespace {

const Json& accountsOf(const Json& doc) { return doc.get("accounts"); }
const Json& transactionsOf(const Json& doc) { return doc.get("transactions"); }

// A top-level `keep` wins. Without one, `options.keep` decides, and when that is missing too, or
// `options` is not an object, the answer is false.
RemovalOptions removalOptions(const Json& a) {
  RemovalOptions o;
  const Json& options = optArg(a, "options");
  o.keep = optBool(a, "keep", options.isObject() && options.get("keep").boolOr(false));
  return o;
}

// A removal leaves tombstones, and a tombstone needs its stamp.
const std::string& stamp(const ChangeContext& ctx) {
  // The callers pass stamp(ctx) as an argument of the removal, so an empty `now` throws before the
  // removal runs and the document is left as it was.
  if (ctx.now.empty()) throw ArgError("missing argument now");
  return ctx.now;
}

// The target of a removal plan: `target` (an account or a bare name) or `accountId`.
Json removalTarget(const Json& doc, const Json& a) {
  // An object is taken as it is, without a look in the document. A string is tried as an account
  // id first, so a stray name that happens to equal an id resolves to that account.
  if (const Json& t = optArg(a, "target"); t.isObject() || t.isString()) {
    if (t.isString())
      for (const Json& acc : accountsOf(doc).isArray() ? accountsOf(doc).items() : JsonList())
        if (acc.get("id").isString() && acc.get("id").asString() == t.asString()) return acc;
    // A string that matches no account id stays a string here, which is how a bare name reaches
    // planAccountRemoval.
    return t;
  }
  // Read when `target` is neither an object nor a string. Unlike a `target` string, an id that
  // matches nothing is an error here and is not treated as a name.
  const std::string& id = argString(a, "accountId");
  if (accountsOf(doc).isArray())
    for (const Json& acc : accountsOf(doc).items())
      if (acc.get("id").isString() && acc.get("id").asString() == id) return acc;
  throw ArgError("no account with id " + id);
}

}  // namespace

// Fills three tables by what a row needs: an op works from its arguments alone, a query also reads
// the document, and a change also gets the context with `now` and `today`. The tables are static,
// so the rows outlive this call whatever the registry keeps of them.
void registerBalancesOps() {
  static const OpRow ops[] = {
      {"effectiveAnnualRate", [](const Json& a) {
         // A missing or non-numeric `periods` becomes 12, the same default the function declares.
         const Json& periods = optArg(a, "periods");
         return Json(effectiveAnnualRate(argNumber(a, "rate"), periods.isNumber() ? periods.asNumber() : 12));
       }},
  };
  static const QueryRow queries[] = {
      {"computedBalances", [](const Json& d, const Json&) { return computedBalances(accountsOf(d), transactionsOf(d)); }},
      {"accountBalances", [](const Json& d, const Json&) { return accountBalances(accountsOf(d), transactionsOf(d)); }},
      {"earlierTransactionCount", [](const Json& d, const Json& a) {
         // The account record comes whole from the caller and is not looked up in the document.
         // With no `date` given, the account's own `balanceDate` is the limit.
         return Json(static_cast<double>(earlierTransactionCount(argObject(a, "account"), transactionsOf(d), optString(a, "date"))));
       }},
      // {today, days = 90, includeNonSpendable = false}
      {"balanceHistory", [](const Json& d, const Json& a) {
         HistoryOptions o;
         // `today` has no default: a call without it throws ArgError instead of reading the clock,
         // so the same arguments give the same history.
         o.today = argDate(a, "today");
         const Json& days = optArg(a, "days");
         o.days = days.isNumber() ? days.asNumber() : 90;
         o.includeNonSpendable = optBool(a, "includeNonSpendable", false);
         return balanceHistory(accountsOf(d), transactionsOf(d), o);
       }},
      {"spendableTotal", [](const Json& d, const Json&) { return Json(spendableTotal(accountsOf(d), transactionsOf(d))); }},
      {"availableToSpend", [](const Json& d, const Json&) { return Json(availableToSpend(accountsOf(d), transactionsOf(d))); }},
      {"setAsidePots", [](const Json& d, const Json&) { return setAsidePotsJson(accountsOf(d), transactionsOf(d)); }},
      {"investmentTotals", [](const Json& d, const Json&) { return investmentTotals(accountsOf(d), transactionsOf(d)); }},
      {"savingsTotals", [](const Json& d, const Json&) { return savingsTotals(accountsOf(d), transactionsOf(d)); }},
      {"yearlyInterestEstimate", [](const Json& d, const Json&) {
         auto v = yearlyInterestEstimate(accountsOf(d), transactionsOf(d));
         // Null tells the caller that no savings account has a rate, which is different from an
         // estimate of 0.
         return v ? Json(*v) : Json();
       }},
      // {target | accountId, keep}
      {"planAccountRemoval", [](const Json& d, const Json& a) {
         return planAccountRemoval(d, removalTarget(d, a), removalOptions(a));
       }},
      // {accounts: ids or account records}
      {"removalSummary", [](const Json& d, const Json& a) { return removalSummary(d, argArray(a, "accounts")); }},
      {"manualAccountsSummary", [](const Json& d, const Json&) { return manualAccountsSummary(d); }},
      {"orphanAccountNames", [](const Json& d, const Json&) { return orphanAccountNames(d); }},
      {"connectionRemovalSummary", [](const Json& d, const Json& a) {
         return connectionRemovalSummary(d, argString(a, "connectionId"));
       }},
      {"keepReferencedAccounts", [](const Json& d, const Json& a) {
         return keepReferencedAccounts(d, optArg(a, "extraAccounts"));
       }},
  };
  static const ChangeRow changes[] = {
      // {plan, accountId?}: a plan from planAccountRemoval, applied as shown.
      {"applyAccountRemoval", [](const Json& d, Json a, const ChangeContext& ctx) {
         const Json& plan = argObject(a, "plan");
         // An explicit `accountId` wins over the one in the plan. If neither is there, the empty
         // id is passed on as it is.
         std::string id = optString(a, "accountId");
         if (id.empty() && plan.get("accountId").isString()) id = plan.get("accountId").asString();
         return applyAccountRemoval(d, plan, id, stamp(ctx));
       }},
      {"removeAccount", [](const Json& d, Json a, const ChangeContext& ctx) {
         return removeAccount(d, argString(a, "id"), removalOptions(a), stamp(ctx));
       }},
      {"removeAccounts", [](const Json& d, Json a, const ChangeContext& ctx) {
         return removeAccounts(d, argArray(a, "ids"), stamp(ctx));
       }},
      {"removeOrphanName", [](const Json& d, Json a, const ChangeContext& ctx) {
         return removeOrphanName(d, argString(a, "name"), removalOptions(a), stamp(ctx));
       }},
      {"removeConnection", [](const Json& d, Json a, const ChangeContext& ctx) {
         return removeConnection(d, argString(a, "connectionId"), stamp(ctx));
       }},
      {"foldSavingsGoals", [](const Json& d, Json a, const ChangeContext& ctx) {
         // The context's date wins. The `today` argument is read, and so needed, when the context
         // has none.
         const std::string today = ctx.today.empty() ? argDate(a, "today") : ctx.today;
         return foldSavingsGoals(d, today);
       }},
  };
  registerOps(ops);
  registerQueries(queries);
  registerChanges(changes);
}

}  // namespace tolvar
