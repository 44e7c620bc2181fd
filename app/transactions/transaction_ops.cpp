// The transaction and account rules, registered by name for the shell, the
// command-line tool and tests. Arguments are named as the rules name them.
#include "core/ops.hpp"
#include "transactions/account_model.hpp"
#include "transactions/bank_groups.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

using Pred = bool (*)(const Json&);
using PredWithAccounts = bool (*)(const Json&, const Json&);

// Copies each string into a new JSON array in the same order; an empty vector gives an empty
// array, not null.
Json strings(const std::vector<std::string>& xs) {
  JsonArray out;
  for (const auto& x : xs) out.emplace_back(x);
  return Json::array(std::move(out));
}

// A missing value becomes JSON null and not "", so a caller can tell "no answer" from an answer
// that is empty text.
Json optionalText(const std::optional<std::string>& s) { return s ? Json(*s) : Json(); }

// Shared by the validating ops: null means the validator returned no message, and anything else is
// the message in JSON form.
Json orNull(const std::optional<FieldMessage>& m) { return m ? fieldMessageJson(*m) : Json(); }

// Null reads as "", so an op that uses this cannot tell a null argument from an empty one. Any
// other non-string is refused and not converted: a `type` of 5 throws "argument type must be a
// string".
std::string optText(const Json& args, std::string_view name) {
  const Json& v = optArg(args, name);
  if (v.isNull()) return "";
  if (!v.isString()) throw ArgError("argument " + std::string(name) + " must be a string");
  return v.asString();
}

// Fixes the argument name "tx" in one place for the ops that work on a single transaction.
// sanitiseTransaction is the exception and takes its input as "record".
const Json& tx(const Json& a) { return arg(a, "tx"); }

// Has no fields: all the work is a side effect of the constructor, which hands each rule to
// registerOp under the name callers use. Those names are the interface, so renaming one breaks
// whoever calls it by the old name. The lambdas only adapt arguments and results; the rules
// themselves live in the model functions they call.
struct Registrations {
  Registrations() {
    // ---- Types and direction
    registerOp("transactionTypes", [](const Json&) {
      JsonArray out;
      // An entry without help text is written with `help` as null, so the key is present in each
      // entry.
      for (const auto& t : transactionTypes())
        out.push_back(Json::obj({{"code", t.code},
                                 {"label", t.label},
                                 {"direction", directionJson(t.direction)},
                                 {"defaultCategory", t.defaultCategory},
                                 {"help", t.help ? Json(t.help) : Json()}}));
      return Json::array(std::move(out));
    });
    registerOp("directionOf", [](const Json& a) { return directionJson(directionOf(tx(a))); });
    registerOp("directionSign", [](const Json& a) { return Json(directionSign(tx(a))); });
    registerOp("signedAmount", [](const Json& a) { return Json(signedAmount(tx(a))); });
    // Takes the type code itself and not a transaction; a null type is looked up as "".
    registerOp("defaultCategoryFor", [](const Json& a) { return Json(defaultCategoryFor(optText(a, "type"))); });
    registerOp("allowedTypes", [](const Json& a) { return strings(allowedTypes(tx(a))); });
    registerOp("effectiveType", [](const Json& a) { return Json(effectiveType(tx(a))); });

    // Rules that need nothing but the transaction. Adding a row is enough to expose another one,
    // provided its signature matches Pred; a rule that also needs the accounts belongs in the
    // second table below.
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
      // The lambda outlives this constructor, while the table is a local array, so it must hold
      // its own copy of the function pointer. Capturing by reference would leave it dangling once
      // the constructor returns. The plain local also avoids capturing a structured binding, which
      // C++17 does not allow.
      Pred p = fn;
      registerOp(name, [p](const Json& a) { return Json(p(tx(a))); });
    }
    const std::pair<const char*, PredWithAccounts> accountPredicates[] = {
        {"isSavingsIn", isSavingsIn},
        {"isSavingsOut", isSavingsOut},
    };
    for (const auto& [name, fn] : accountPredicates) {
      PredWithAccounts p = fn;
      // The accounts are read with optArg and handed on as they come, so the predicate itself has
      // to cope with a call that gives none.
      registerOp(name, [p](const Json& a) { return Json(p(tx(a), optArg(a, "accounts"))); });
    }
    registerOp("savingsInAccount",
               [](const Json& a) { return optionalText(savingsInAccount(tx(a), optArg(a, "accounts"))); });
    registerOp("savingsOutAccount",
               [](const Json& a) { return optionalText(savingsOutAccount(tx(a), optArg(a, "accounts"))); });
    registerOp("spendAmount", [](const Json& a) { return Json(spendAmount(tx(a))); });
    // Works on a whole list under "transactions", unlike its neighbours, which take one "tx".
    registerOp("netDeductions", [](const Json& a) { return Json(netDeductions(argArray(a, "transactions"))); });
    registerOp("deductibleLabel", [](const Json& a) { return Json(deductibleLabel(tx(a))); });

    // ---- Provenance and fingerprints
    registerOp("providerKey", [](const Json& a) { return optionalText(providerKey(tx(a))); });
    registerOp("annotationFields", [](const Json&) { return strings(annotationFields()); });
    registerOp("canDelete", [](const Json& a) {
      return Json(canDelete(tx(a), optArg(a, "accounts"), optArg(a, "connections")));
    });
    registerOp("cannotDeleteMessage", [](const Json&) { return Json(kCannotDeleteSyncedMessage); });
    registerOp("applyProviderUpdate",
               [](const Json& a) { return applyProviderUpdate(argObject(a, "held"), argObject(a, "incoming")); });
    registerOp("splitProviderRows", [](const Json& a) {
      // `r` is a local that is not used again, so both row lists are moved into the result and not
      // copied.
      ProviderRows r = splitProviderRows(argArray(a, "held"), argArray(a, "incoming"));
      return Json::obj({{"updates", Json::array(std::move(r.updates))}, {"fresh", Json::array(std::move(r.fresh))}});
    });
    registerOp("importFingerprint", [](const Json& a) { return Json(importFingerprint(tx(a))); });
    registerOp("keepImportFingerprint",
               [](const Json& a) { return keepImportFingerprint(arg(a, "held"), arg(a, "next")); });
    registerOp("rememberFingerprint",
               [](const Json& a) { return rememberFingerprint(argObject(a, "held"), arg(a, "other")); });
    // The pool over `held`, fed `rows` in order: for each row the index of
    // the held transaction handed out (null when none), then what is left.
    registerOp("fingerprintPool", [](const Json& a) {
      // A new pool is built for each call, so nothing taken in one call affects the next. Within a
      // call the pool is stateful: what one row takes is gone for the rows after it, which makes
      // the order of `rows` part of the input.
      FingerprintPool pool(argArray(a, "held"));
      JsonArray taken;
      for (const Json& row : argArray(a, "rows").items()) {
        auto i = pool.take(row);
        // One entry is pushed per row, found or not, so taken[n] answers rows[n]: three rows give
        // three entries. The test is on whether there is an index, not on its value, so index 0
        // comes out as 0 and not as null.
        taken.push_back(i ? Json(static_cast<double>(*i)) : Json());
      }
      // left() has to be read after the loop, since before it the pool would still hold
      // everything.
      return Json::obj({{"taken", Json::array(std::move(taken))}, {"left", Json::array(pool.left())}});
    });

    // ---- Categories and profiles
    registerOp("defaultCategories", [](const Json&) {
      JsonArray out;
      // A category without a colour gets `color` as null, as with `help` in transactionTypes.
      for (const auto& c : defaultCategories())
        out.push_back(Json::obj({{"name", c.name},
                                 {"emoji", c.emoji},
                                 {"color", c.color ? Json(c.color) : Json()},
                                 {"profile", c.profile},
                                 {"ambiguous", c.ambiguous}}));
      return Json::array(std::move(out));
    });
    // The names are written out here and not read from a table, so changing what this op returns
    // means editing this list.
    registerOp("nonSpendingCategories",
               [](const Json&) { return Json::arr({"Investments", "Savings", "Transfer", "Income"}); });
    registerOp("categoryList", [](const Json& a) { return categoryList(optArg(a, "settings")); });
    registerOp("ambiguousCategoryNote",
               [](const Json& a) { return optionalText(ambiguousCategoryNote(optText(a, "category"))); });
    registerOp("defaultProfiles", [](const Json&) { return defaultProfiles(); });
    registerOp("profileList", [](const Json& a) { return profileList(optArg(a, "settings")); });
    registerOp("profileOf", [](const Json& a) { return Json(profileOf(tx(a))); });
    registerOp("profileTaxType", [](const Json& a) { return optionalText(profileTaxType(arg(a, "profile"))); });
    registerOp("sanitiseTransaction", [](const Json& a) { return sanitiseTransaction(arg(a, "record")); });

    // ---- Accounts
    registerOp("accountPalette", [](const Json&) { return strings(accountPalette()); });
    registerOp("nextAccountColor", [](const Json& a) { return Json(nextAccountColor(optArg(a, "accounts"))); });
    registerOp("isLinkedAccount", [](const Json& a) { return Json(isLinkedAccount(arg(a, "account"))); });
    registerOp("isSpendableAccount", [](const Json& a) { return Json(isSpendableAccount(arg(a, "account"))); });
    registerOp("unlinkedAccounts", [](const Json& a) { return unlinkedAccounts(optArg(a, "accounts")); });
    registerOp("saveTypeAccounts", [](const Json& a) { return saveTypeAccounts(argObject(a, "state")); });
    registerOp("looksLikeSavings", [](const Json& a) {
      std::vector<std::string> texts;
      for (const Json& t : argArray(a, "texts").items())
        if (t.isString()) texts.push_back(t.asString());
      return Json(looksLikeSavings(texts));
    });
    registerOp("accountTypeHelp", [](const Json& a) { return Json(accountTypeHelp(optText(a, "type"))); });
    registerOp("accountShortCode",
               [](const Json& a) { return Json(accountShortCode(arg(a, "account"), optText(a, "fallback"))); });
    registerOp("accountLabel", [](const Json& a) { return Json(accountLabel(optArg(a, "accounts"), optArg(a, "id"))); });
    registerOp("accountDisplayName",
               [](const Json& a) { return Json(accountDisplayName(optArg(a, "accounts"), optArg(a, "id"))); });
    registerOp("touchesAccount", [](const Json& a) { return Json(touchesAccount(tx(a), argString(a, "id"))); });
    // `map`: an object from old reference to new; references not in it stay.
    registerOp("remapAccountRefs", [](const Json& a) {
      const Json& map = argObject(a, "map");
      // The callback borrows `map` by reference, which is fine because it is used while this call
      // is running and `map` belongs to the arguments.
      return remapAccountRefs(argObject(a, "state"), [&](const Json& ref) -> Json {
        // A reference that is not a string, such as null for no account, cannot be a key in the
        // map, so it is returned unchanged before asString is reached.
        if (!ref.isString()) return ref;
        const Json* to = map.find(ref.asString());
        // One lookup, with no following of chains: with {"a": "b", "b": "c"}, "a" becomes "b" and
        // not "c".
        return to ? *to : ref;
      });
    });
    registerOp("resolveAccountNames", [](const Json& a) { return resolveAccountNames(argObject(a, "state")); });
    registerOp("mergeAccountLists", [](const Json& a) {
      AccountMerge m = mergeAccountLists(optArg(a, "held"), argArray(a, "incoming"));
      return Json::obj({{"added", Json::array(std::move(m.added))}, {"idMap", m.idMap}});
    });
    registerOp("accountNamesForExport", [](const Json& a) {
      return accountNamesForExport(argArray(a, "transactions"), optArg(a, "accounts"));
    });
    registerOp("validateAccountName", [](const Json& a) {
      // Only an array counts as a sibling list; anything else is passed as nullptr, meaning none
      // was given. An empty array is still passed on as a list, so [] and null are different
      // inputs.
      const Json& siblings = optArg(a, "siblings");
      return orNull(validateAccountName(argObject(a, "state"), optText(a, "name"), optText(a, "except"),
                                        siblings.isArray() ? &siblings : nullptr));
    });
    registerOp("parseStartingBalance", [](const Json& a) {
      // The two texts are read from the nested `input` object, while `today` and `required` sit
      // beside it at the top level. The date comes from the caller, so no clock is read here, and
      // `required` counts as false when left out.
      const Json& input = argObject(a, "input");
      return startingBalanceJson(parseStartingBalance(optText(input, "balanceText"), optText(input, "dateText"),
                                                      argString(a, "today"), optArg(a, "required").boolOr(false)));
    });
    registerOp("startingBalanceFor", [](const Json& a) {
      return startingBalanceJson(startingBalanceFor(optArg(a, "old"), argObject(a, "edited"), argString(a, "today")));
    });
    registerOp("newAccountRecord", [](const Json& a) {
      // The fields are filled by position, so this order must match the declaration of NewAccount.
      // The first three are all text, and swapping them would still compile. The connection id
      // stays a JSON value, which keeps null distinct from "".
      NewAccount spec{argString(a, "id"), optText(a, "name"), optText(a, "type"), optArg(a, "connectionId")};
      return newAccountRecord(optArg(a, "accounts"), spec);
    });
    registerOp("accountForConnection", [](const Json& a) {
      return accountForConnection(argObject(a, "state"), argObject(a, "connection"), argString(a, "newId"));
    });
    registerOp("connectionRemovedWith", [](const Json& a) {
      return connectionRemovedWith(argObject(a, "state"), argObject(a, "account"));
    });
    registerOp("accountKinds", [](const Json&) { return accountKinds(); });
    registerOp("kindOf", [](const Json& a) { return Json(kindOf(arg(a, "account"))); });
    registerOp("kindFields", [](const Json& a) { return kindFields(optText(a, "kind")); });

    // ---- Bank groups
    registerOp("knownBanks", [](const Json&) {
      JsonArray out;
      // The short code is published under the key "short", the same name validateBank uses for its
      // argument.
      for (const auto& k : knownBanks())
        out.push_back(Json::obj({{"short", k.shortCode}, {"name", k.name}, {"color", k.color}}));
      return Json::array(std::move(out));
    });
    registerOp("normaliseBubble", [](const Json& a) { return Json(normaliseBubble(optText(a, "text"))); });
    registerOp("bankGroups", [](const Json& a) { return bankGroups(argObject(a, "state")); });
    // The result is null when there is no objection. A null `name`, `short` or `except` reaches
    // the validator as "".
    registerOp("validateBank", [](const Json& a) {
      return orNull(validateBank(argObject(a, "state"), optText(a, "name"), optText(a, "short"), optText(a, "except")));
    });
    registerOp("resolveBank",
               [](const Json& a) { return bankResolutionJson(resolveBank(argObject(a, "state"), optText(a, "text"))); });
    registerOp("addBank", [](const Json& a) {
      // Called for its check alone, with the result dropped: addBank receives the whole argument
      // object, so a bad id has to be caught here first.
      argString(a, "id");
      return addBank(argObject(a, "state"), a);
    });
    registerOp("updateBank", [](const Json& a) {
      // Whatever remains after `state` and `id` are taken out is treated as a change, so {state,
      // id, name: "X"} becomes {name: "X"}. Any other argument added to this op would be passed on
      // as a change too, unless it is also removed here.
      Json changes = a.without("state").without("id");
      return updateBank(argObject(a, "state"), argString(a, "id"), changes);
    });
    registerOp("removeBank", [](const Json& a) { return removeBank(argObject(a, "state"), argString(a, "id")); });
    registerOp("moveAccountToBank", [](const Json& a) {
      return moveAccountToBank(argObject(a, "state"), argString(a, "accountId"), argString(a, "bankId"));
    });
    registerOp("connectedBankFor", [](const Json& a) {
      // Takes the groups ready-made from the caller, where most bank ops take the `state`.
      return connectedBankFor(argArray(a, "groups"), optText(a, "bankId"), optText(a, "typedName"));
    });
    registerOp("connectedBankWarning", [](const Json& a) { return Json(connectedBankWarning(optText(a, "name"))); });
  }
};

// Defining this object is what runs the constructor, during static initialisation; nothing refers
// to it by name. If this code is linked from a static library, the linker may leave the whole
// object file out unless something else pulls it in, and then none of these ops would be
// registered.
const Registrations registrations;

}  // namespace
}  // namespace tolvar
