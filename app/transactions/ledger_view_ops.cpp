// The ledger and its editor as engine operations: the view model and the
// editor as queries, saving, deleting, linking and marking as changes.
#include "core/ops.hpp"
#include "planning/date_display.hpp"
#include "transactions/ledger_links.hpp"
#include "transactions/ledger_view.hpp"
#include "transactions/transaction_editor.hpp"
#include "transactions/transaction_model.hpp"
#include "transactions/transactions_ops.hpp"

namespace tolvar {
namespace {

// Clamps a negative argument to 0 before the cast, since size_t would wrap it to a huge index: -5
// gives 0, and a missing value gives the fallback.
size_t optIndex(const Json& a, std::string_view name, size_t fallback) {
  const int64_t v = optInteger(a, name, static_cast<int64_t>(fallback));
  return v < 0 ? 0 : static_cast<size_t>(v);
}

// Turns the page's loose arguments into a typed query. Only today is read with a required-argument
// helper; the rest are optional and keep a default when absent.
LedgerQuery ledgerQueryOf(const Json& a) {
  LedgerQuery q;
  q.today = argDate(a, "today");
  q.search = optText(a, "search");
  // Absent and empty differ here: without a string fy stays unset and means the current financial
  // year, while "" is stored and means all time.
  if (const Json& fy = optArg(a, "fy"); fy.isString()) q.fy = fy.asString();
  q.month = optText(a, "month");
  q.account = optText(a, "account");
  q.category = optText(a, "category");
  q.profile = optText(a, "profile");
  q.type = optText(a, "type");
  q.merchantKey = optText(a, "merchantKey");
  // An empty array still sets ids, to an empty list, which stays distinct from no ids at all.
  // Entries that are not strings are dropped silently.
  if (const Json& ids = optArg(a, "ids"); ids.isArray()) {
    std::vector<std::string> list;
    for (const Json& id : ids.items())
      if (id.isString()) list.push_back(id.asString());
    q.ids = std::move(list);
  }
  q.from = optIndex(a, "from", 0);
  // Without a range the page gets items 0 to 199 of the display list, where month heads count as
  // well as rows.
  q.to = optIndex(a, "to", 200);
  q.open = optText(a, "open");
  // Kept optional so that an offset of 0, which is UTC itself, is not confused with an unknown
  // zone.
  if (const Json& off = optArg(a, "openOffset"); off.isNumber()) q.openOffset = off.asNumber();
  // An unknown format name falls back to Slash instead of failing the whole view.
  if (const std::string f = optText(a, "format"); !f.empty()) q.format = dateFormatNamed(f).value_or(DateFormat::Slash);
  q.apple = optBool(a, "apple", false);
  q.canImport = optBool(a, "canImport", false);
  return q;
}

const Json& draftArg(const Json& a) { return argObject(a, "draft"); }

}  // namespace

void registerLedgerViewOps() {
  static const OpRow ops[] = {
      {"sortForLedger", [](const Json& a) { return sortForLedger(argArray(a, "transactions")); }},
      {"searchMatches",
       [](const Json& a) {
         // The matcher is built anew for each call, so this suits checking single transactions
         // rather than scanning a ledger.
         return Json(SearchMatcher(argString(a, "query"), optArg(a, "aliases")).matches(arg(a, "tx")));
       }},
      {"merchantKeyOf", [](const Json& a) { return Json(ledger::merchantKeyOf(argString(a, "description"))); }},
  };
  static const QueryRow queries[] = {
      {"transactionsView", [](const Json& doc, const Json& a) { return ledgerView(doc, ledgerQueryOf(a)); }},
      {"transactionDraft",
       [](const Json& doc, const Json& a) {
         // The first transaction with this id becomes the draft. An empty or unknown id falls
         // through to a new draft, and only that path reads today.
         const std::string id = optText(a, "id");
         if (!id.empty() && doc.get("transactions").isArray())
           for (const Json& t : doc.get("transactions").items())
             if (recordText(t, "id") == id) return draftOfTransaction(t);
         return newTransactionDraft(doc, argDate(a, "today"));
       }},
      {"transactionDraftWith",
       [](const Json& doc, const Json& a) {
         const Json& d = draftArg(a);
         // One change per call, tried in the order type, category, account: if type and category
         // both arrive, only the type is applied. With none of them the draft comes back as it
         // was.
         if (const Json& t = optArg(a, "type"); t.isString()) return draftWithType(doc, d, t.asString());
         if (const Json& c = optArg(a, "category"); c.isString()) return draftWithCategory(doc, d, c.asString());
         if (const Json& c = optArg(a, "account"); c.isString()) return draftWithAccount(doc, d, c.asString());
         return d;
       }},
      {"transactionEditor",
       [](const Json& doc, const Json& a) { return transactionEditor(doc, draftArg(a), optBool(a, "apple", false)); }},
      {"transactionSavePlan",
       [](const Json& doc, const Json& a) {
         Json plan = transactionSavePlan(doc, draftArg(a), optBool(a, "another", false));
         // A receipt still being read overrides the finished plan, even a valid one, so the caller
         // sees only this error.
         if (optBool(a, "receiptBusy", false))
           return Json::obj({{"error", Json::obj({{"field", Json("receipt")},
                                                  {"message", Json("The receipt is still being read. Save again in a moment.")},
                                                  {"missing", Json(false)}})}});
         return plan;
       }},
      {"deductibleSiblings",
       [](const Json& doc, const Json& a) { return deductibleSiblings(doc.get("transactions"), arg(a, "tx")); }},
  };
  // Rows ending in "transactions" work on that list alone; saveTransaction names no such part and
  // takes the whole document.
  static const ChangeRow changes[] = {
      {"saveTransaction",
       [](const Json& doc, Json a, const ChangeContext&) {
         try {
           return saveTransaction(doc, draftArg(a), optText(a, "newId"));
         } catch (const FieldError& e) {
           // Both failures become ArgError, keeping only the message text; the field it belonged
           // to is not passed on. Other exceptions pass through unchanged.
           throw ArgError(e.field.message);
         } catch (const StaleEdit& e) {
           throw ArgError(e.what());
         }
       }},
      {"markDeductible",
       [](const Json& list, Json a, const ChangeContext&) { return markDeductible(list, argArray(a, "ids")); },
       "transactions"},
      {"unmarkDeductible",
       [](const Json& list, Json a, const ChangeContext&) { return unmarkDeductible(list, argArray(a, "ids")); },
       "transactions"},
  };
  registerOps(ops);
  registerQueries(queries);
  registerChanges(changes);
  registerCacheDrop(dropLedgerCaches);
}

}  // namespace tolvar
