// The transaction and account rules, registered by name for the shell, the
// command-line tool and tests. Arguments are named as the rules name them.
#include "core/ops.hpp"
#include "transactions/account_model.hpp"
#include "transactions/bank_groups.hpp"
#include "transactions/transaction_model.hpp"
#include "transactions/transactions_ops.hpp"

namespace tolvar {
namespace {

using Pred = bool (*)(const Json&);
using PredWithAccounts = bool (*)(const Json&, const Json&);

// Keeps the order of the input, so callers that list types in picker order get them back in that
// order. An empty list gives an empty array, not null.
Json strings(const std::vector<std::string>& xs) {
  JsonArray out;
  for (const auto& x : xs) out.emplace_back(x);
  return Json::array(std::move(out));
}

// Nothing becomes JSON null, which keeps "no answer" apart from an answer that is empty text.
Json optionalText(const std::optional<std::string>& s) { return s ? Json(*s) : Json(); }

// For the validators, null means there is no message to show. A message is converted to its JSON
// form.
Json orNull(const std::optional<FieldMessage>& m) { return m ? fieldMessageJson(*m) : Json(); }

// The record is a required argument: a call without it answers with the error "missing argument
// tx" instead of treating the record as empty. Arguments read through optArg or optString may be
// left out.
const Json& tx(const Json& a) { return arg(a, "tx"); }

}  // namespace

// Fills three registries: plain operations that see only their arguments, queries that also read
// the whole document state, and changes that take the state and return a result built from it. The
// one-record predicates are plain operations too, but are built in loops because their wrappers
// are identical.
void registerTransactionModelOps() {
  static const OpRow ops[] = {
      {"transactionTypes", [](const Json&) {
      JsonArray out;
      // Walks the table in its own order, which is the order of the type picker. The help text may
      // be a null pointer, as it is for "expense", so it is tested before it is turned into JSON
      // and comes out as null.
      for (const auto& t : transactionTypes())
        out.push_back(Json::obj({{"code", t.code},
                                 {"label", t.label},
                                 {"direction", directionJson(t.direction)},
                                 {"defaultCategory", t.defaultCategory},
                                 {"help", t.help ? Json(t.help) : Json()}}));
      return Json::array(std::move(out));
        }},
      {"directionOf", [](const Json& a) { return directionJson(directionOf(tx(a))); }},
      {"directionSign", [](const Json& a) { return Json(directionSign(tx(a))); }},
      {"signedAmount", [](const Json& a) { return Json(signedAmount(tx(a))); }},
      {"defaultCategoryFor", [](const Json& a) { return Json(defaultCategoryFor(optString(a, "type"))); }},
      {"allowedTypes", [](const Json& a) { return strings(allowedTypes(tx(a))); }},
      {"effectiveType", [](const Json& a) { return Json(effectiveType(tx(a))); }},
      {"savingsInAccount", [](const Json& a) { return optionalText(savingsInAccount(tx(a), optArg(a, "accounts"))); }},
      {"savingsOutAccount", [](const Json& a) { return optionalText(savingsOutAccount(tx(a), optArg(a, "accounts"))); }},
      {"spendAmount", [](const Json& a) { return Json(spendAmount(tx(a))); }},
      {"netDeductions", [](const Json& a) { return Json(netDeductions(argArray(a, "transactions"))); }},
      {"deductibleLabel", [](const Json& a) { return Json(deductibleLabel(tx(a))); }},
      // ---- Provenance and fingerprints
      {"providerKey", [](const Json& a) { return optionalText(providerKey(tx(a))); }},
      {"annotationFields", [](const Json&) { return strings(annotationFields()); }},
      {"canDelete", [](const Json& a) {
      // Only the transaction is required. Accounts and connections may be left out, and canDelete
      // then decides with whatever optArg yields for them.
      return Json(canDelete(tx(a), optArg(a, "accounts"), optArg(a, "connections")));
        }},
      {"cannotDeleteMessage", [](const Json&) { return Json(kCannotDeleteSyncedMessage); }},
      {"applyProviderUpdate", [](const Json& a) { return applyProviderUpdate(argObject(a, "held"), argObject(a, "incoming")); }},
      {"splitProviderRows", [](const Json& a) {
      // The result is held in a local so that both arrays can be moved into the answer. Held rows
      // that the bank's version leaves unchanged appear in neither array.
      ProviderRows r = splitProviderRows(argArray(a, "held"), argArray(a, "incoming"));
      return Json::obj({{"updates", Json::array(std::move(r.updates))}, {"fresh", Json::array(std::move(r.fresh))}});
        }},
      {"importFingerprint", [](const Json& a) { return Json(importFingerprint(tx(a))); }},
      {"keepImportFingerprint", [](const Json& a) { return keepImportFingerprint(arg(a, "held"), arg(a, "next")); }},
      {"rememberFingerprint", [](const Json& a) { return rememberFingerprint(argObject(a, "held"), arg(a, "other")); }},
      // The pool over `held`, fed `rows` in order: for each row the index of
      // the held transaction handed out (null when none), then what is left.
      {"fingerprintPool", [](const Json& a) {
      // The pool lives for one call only, so what has been handed out is not remembered between
      // calls. A caller must pass all the rows of one import together for duplicates to be matched
      // one to one.
      FingerprintPool pool(argArray(a, "held"));
      JsonArray taken;
      // The order of the rows matters because each take uses up a transaction. With two held
      // records {"amount":1} and three rows {"amount":1}, the answers are 0, 1 and null.
      for (const Json& row : argArray(a, "rows").items()) {
        auto i = pool.take(row);
        // The test is on the optional and not on the index, so index 0 is reported as 0 and not as
        // null. The cast turns the size_t into a JSON number.
        taken.push_back(i ? Json(static_cast<double>(*i)) : Json());
      }
      // What is left is read only after the loop, since every successful take shortens it.
      return Json::obj({{"taken", Json::array(std::move(taken))}, {"left", Json::array(pool.left())}});
        }},
      // ---- Categories and profiles
      {"defaultCategories", [](const Json&) {
      JsonArray out;
      // A category without a colour has a null pointer there, so it is checked first and reported
      // as JSON null.
      for (const auto& c : defaultCategories())
        out.push_back(Json::obj({{"name", c.name},
                                 {"emoji", c.emoji},
                                 {"color", c.color ? Json(c.color) : Json()},
                                 {"profile", c.profile},
                                 {"ambiguous", c.ambiguous}}));
      return Json::array(std::move(out));
        }},
      {"nonSpendingCategories", [](const Json&) { return Json::arr({"Investments", "Savings", "Transfer", "Income"}); }},
      {"categoryList", [](const Json& a) { return categoryList(optArg(a, "settings")); }},
      {"ambiguousCategoryNote", [](const Json& a) { return optionalText(ambiguousCategoryNote(optString(a, "category"))); }},
      {"defaultProfiles", [](const Json&) { return defaultProfiles(); }},
      {"profileList", [](const Json& a) { return profileList(optArg(a, "settings")); }},
      {"profileOf", [](const Json& a) { return Json(profileOf(tx(a))); }},
      {"profileTaxType", [](const Json& a) { return optionalText(profileTaxType(arg(a, "profile"))); }},
      {"sanitiseTransaction", [](const Json& a) { return sanitiseTransaction(arg(a, "record")); }},
      // ---- Accounts
      {"accountPalette", [](const Json&) { return strings(accountPalette()); }},
      {"nextAccountColor", [](const Json& a) { return Json(nextAccountColor(optArg(a, "accounts"))); }},
      {"isLinkedAccount", [](const Json& a) { return Json(isLinkedAccount(arg(a, "account"))); }},
      {"isSpendableAccount", [](const Json& a) { return Json(isSpendableAccount(arg(a, "account"))); }},
      {"unlinkedAccounts", [](const Json& a) { return unlinkedAccounts(optArg(a, "accounts")); }},
      {"looksLikeSavings", [](const Json& a) {
      std::vector<std::string> texts;
      // Entries that are not text are skipped instead of failing the call, so ["Saver", null, 5]
      // is judged on "Saver" alone.
      for (const Json& t : argArray(a, "texts").items())
        if (t.isString()) texts.push_back(t.asString());
      return Json(looksLikeSavings(texts));
        }},
      {"accountTypeHelp", [](const Json& a) { return Json(accountTypeHelp(optString(a, "type"))); }},
      {"accountShortCode", [](const Json& a) { return Json(accountShortCode(arg(a, "account"), optString(a, "fallback"))); }},
      {"accountLabel", [](const Json& a) { return Json(accountLabel(optArg(a, "accounts"), optArg(a, "id"))); }},
      {"accountDisplayName", [](const Json& a) { return Json(accountDisplayName(optArg(a, "accounts"), optArg(a, "id"))); }},
      {"touchesAccount", [](const Json& a) { return Json(touchesAccount(tx(a), argString(a, "id"))); }},
      {"mergeAccountLists", [](const Json& a) {
      // The held accounts are optional while the incoming ones must be given. The answer pairs the
      // accounts to add with the map of ids, which a caller can use to redirect references.
      AccountMerge m = mergeAccountLists(optArg(a, "held"), argArray(a, "incoming"));
      return Json::obj({{"added", Json::array(std::move(m.added))}, {"idMap", m.idMap}});
        }},
      {"accountNamesForExport", [](const Json& a) {
      return accountNamesForExport(argArray(a, "transactions"), optArg(a, "accounts"));
        }},
      {"parseStartingBalance", [](const Json& a) {
      const Json& input = argObject(a, "input");
      // The current day is passed in by the caller and not read from the clock here, so the same
      // arguments can be replayed in a test. A missing "required" counts as false.
      return startingBalanceJson(parseStartingBalance(optString(input, "balanceText"), optString(input, "dateText"),
                                                      argString(a, "today"), optArg(a, "required").boolOr(false)));
        }},
      {"startingBalanceFor", [](const Json& a) {
      return startingBalanceJson(startingBalanceFor(optArg(a, "old"), argObject(a, "edited"), argString(a, "today")));
        }},
      {"newAccountRecord", [](const Json& a) {
      // The members are filled by position, so this order must follow the declaration of
      // NewAccount. The connection id is passed on as JSON and not as text, unlike the three
      // values before it.
      NewAccount spec{argString(a, "id"), optString(a, "name"), optString(a, "type"), optArg(a, "connectionId")};
      return newAccountRecord(optArg(a, "accounts"), spec);
        }},
      {"connectionRemovedWith", [](const Json& a) {
      return connectionRemovedWith(argObject(a, "state"), argObject(a, "account"));
        }},
      {"accountKinds", [](const Json&) { return accountKinds(); }},
      {"kindOf", [](const Json& a) { return Json(kindOf(arg(a, "account"))); }},
      {"kindFields", [](const Json& a) { return kindFields(optString(a, "kind")); }},
      // ---- Bank groups
      {"knownBanks", [](const Json&) {
      JsonArray out;
      // The code is published under the key "short", which differs from the member name shortCode.
      // Callers depend on the published key.
      for (const auto& k : knownBanks())
        out.push_back(Json::obj({{"short", k.shortCode}, {"name", k.name}, {"color", k.color}}));
      return Json::array(std::move(out));
        }},
      {"normaliseBubble", [](const Json& a) { return Json(normaliseBubble(optString(a, "text"))); }},
      {"connectedBankFor", [](const Json& a) {
      return connectedBankFor(argArray(a, "groups"), optString(a, "bankId"), optString(a, "typedName"));
        }},
      {"connectedBankWarning", [](const Json& a) { return Json(connectedBankWarning(optString(a, "name"))); }},
  };
  registerOps(ops);

  // The classification predicates, each {tx} -> boolean.
  std::vector<OpRow> predicateOps;
    // These functions share one signature, so a plain function pointer can stand for each of them.
    // To add a predicate of this kind, add its name and function here.
    const std::pair<const char*, Pred> predicates[] = {
        {"isInflow", isInflow},
        {"isOutflow", isOutflow},
        {"isImported", isImported},
        {"isExternalFlow", isExternalFlow},
        {"isIncome", isIncome},
        {"isReceived", isReceived},
        {"isSent", isSent},
        {"isExternalIn", isExternalIn},
        {"isExternalOut", isExternalOut},
        {"isExpense", isExpense},
        {"isSpending", isSpending},
        {"isRefund", isRefund},
        {"countsInSpending", countsInSpending},
        {"isInvesting", isInvesting},
        {"isDeductibleExpense", isDeductibleExpense},
        {"isDeductionRefund", isDeductionRefund},
    };
    for (const auto& [name, fn] : predicates) {
      // The pointer is copied into a plain local because a lambda cannot capture a structured
      // binding before C++20. Capturing by value also lets the wrapper outlive this loop and the
      // array.
      Pred p = fn;
      predicateOps.push_back({name, [p](const Json& a) { return Json(p(tx(a))); }});
    }
    // These two need the accounts as well, to tell whether an account is a savings account, so
    // they have their own signature and their own loop.
    const std::pair<const char*, PredWithAccounts> accountPredicates[] = {
        {"isSavingsIn", isSavingsIn},
        {"isSavingsOut", isSavingsOut},
    };
    for (const auto& [name, fn] : accountPredicates) {
      PredWithAccounts p = fn;
      // The accounts are optional here, whereas the transaction is still required.
      predicateOps.push_back({name, [p](const Json& a) { return Json(p(tx(a), optArg(a, "accounts"))); }});
    }




    // Runs after both loops, so that one call registers the predicates of both signatures.
    registerOps(predicateOps);

  // Reads and changes of the whole document.
  static const QueryRow queries[] = {
      {"saveTypeAccounts", [](const Json& state, const Json& a) { return saveTypeAccounts(state); }},
      {"validateAccountName", [](const Json& state, const Json& a) {
      const Json& siblings = optArg(a, "siblings");
      // The siblings are passed by pointer so that "no list given" can be told from an empty list:
      // anything but an array becomes a null pointer. The answer is null when the validator
      // returns no message.
      return orNull(validateAccountName(state, optString(a, "name"), optString(a, "except"),
                                        siblings.isArray() ? &siblings : nullptr));
        }},
      {"accountForConnection", [](const Json& state, const Json& a) {
      return accountForConnection(state, argObject(a, "connection"), argString(a, "newId"));
        }},
      {"bankGroups", [](const Json& state, const Json& a) { return bankGroups(state); }},
      {"validateBank", [](const Json& state, const Json& a) {
      // As with account names, null means that the validator had nothing to object to.
      return orNull(validateBank(state, optString(a, "name"), optString(a, "short"), optString(a, "except")));
        }},
      {"resolveBank", [](const Json& state, const Json& a) { return bankResolutionJson(resolveBank(state, optString(a, "text"))); }},
  };
  registerQueries(queries);
  static const ChangeRow changes[] = {
      // `map`: an object from old reference to new; references not in it stay.
      {"remapAccountRefs", [](const Json& state, const Json& a, const ChangeContext&) {
      const Json& map = argObject(a, "map");
      // The callback is asked about one reference at a time and looks it up once, without
      // following chains. With the map {"a":"b","b":"c"}, the reference "a" becomes "b", and "x"
      // stays "x".
      return remapAccountRefs(state, [&](const Json& ref) -> Json {
        // A reference that is not text, such as null, cannot be a key of the map. It is handed
        // back before asString is reached.
        if (!ref.isString()) return ref;
        const Json* to = map.find(ref.asString());
        return to ? *to : ref;
      });
        }},
      {"resolveAccountNames", [](const Json& state, const Json& a, const ChangeContext&) { return resolveAccountNames(state); }},
      {"addBank", [](const Json& state, const Json& a, const ChangeContext&) {
      // The returned id is dropped: the call is there to reject arguments without a usable id
      // before the whole argument object goes to addBank.
      argString(a, "id");
      return addBank(state, a);
        }},
      {"updateBank", [](const Json& state, const Json& a, const ChangeContext&) {
      // Everything in the arguments apart from the state and the id is taken as a field to change.
      // For {"id":"b1","name":"X"} the changes are {"name":"X"}, so an update cannot rewrite the
      // id it is addressed by.
      Json changes = a.without("state").without("id");
      return updateBank(state, argString(a, "id"), changes);
        }},
      {"removeBank", [](const Json& state, const Json& a, const ChangeContext&) { return removeBank(state, argString(a, "id")); }},
      {"moveAccountToBank", [](const Json& state, const Json& a, const ChangeContext&) {
      return moveAccountToBank(state, argString(a, "accountId"), argString(a, "bankId"));
        }},
  };
  registerChanges(changes);
}



}  // namespace tolvar
