// Categorisation and triage, registered by name: the merchant keys and rules,
// the merchant memory, the merchant deck, the profile and account decks, and
// the changes their choices make to the document.
//
// The deck view models read the document from the session's state store
// unless a `state` is given (tests, the command-line tool).
#include "core/js_text.hpp"
#include "core/ops.hpp"
#include "core/store_ops.hpp"
#include "transactions/account_model.hpp"
#include "transactions/categorise_columns.hpp"
#include "transactions/categorise_deck.hpp"
#include "transactions/categorise_memory.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/categorise_rules.hpp"
#include "transactions/categorise_triage.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

std::string text(const Json& args, std::string_view name) {
  const Json& v = optArg(args, name);
  if (v.isNull()) return "";
  if (!v.isString()) throw ArgError("argument " + std::string(name) + " must be a string");
  return v.asString();
}

Json optionalText(const std::optional<std::string>& s) { return s ? Json(*s) : Json(); }

const Json& tx(const Json& a) { return arg(a, "tx"); }
const Json& deck(const Json& a) { return argObject(a, "deck"); }
const Json& queue(const Json& a) { return argObject(a, "queue"); }

// The given document, or the session's.
Json stateOf(const Json& a) {
  const Json& s = optArg(a, "state");
  if (s.isObject()) return s;
  return sessionStore().state();
}

Json categoryNamesOf(const Json& state) {
  JsonArray names;
  const Json list = categoryList(state);
  for (const Json& c : list.items()) names.push_back(c.get("name"));
  return Json::array(std::move(names));
}

std::string deckKind(const Json& a) {
  const std::string k = text(a, "kind");
  if (k != "profile" && k != "account") throw ArgError("argument kind must be \"profile\" or \"account\"");
  return k;
}

Json merchantDeckFor(const Json& state) {
  const Json options = Json::obj({{"merchants", state.get("merchants")},
                                  {"merchantCategories", state.get("merchantCategories")},
                                  {"categories", categoryNamesOf(state)}});
  return startDeck(buildCategoryCards(state.get("transactions"), options));
}

struct Registrations {
  Registrations() {
    // ---- Merchant keys and the merchant list
    registerOp("merchantKey", [](const Json& a) { return Json(merchantKey(text(a, "description"))); });
    registerOp("clearMerchantCaches", [](const Json&) {
      clearMerchantCaches();
      return Json();
    });
    // Forgets the per-chunk columns too: the first pass after a load.
    registerOp("clearCategoriseColumns", [](const Json&) {
      clearTransactionColumns();
      return Json();
    });
    registerOp("merchantKeyCacheSize", [](const Json&) { return Json(static_cast<double>(merchantKeyCacheSize())); });
    registerOp("displayName",
               [](const Json& a) { return Json(displayName(optArg(a, "aliases"), text(a, "description"))); });
    registerOp("brandOf", [](const Json& a) { return optionalText(brandOf(text(a, "key"))); });
    registerOp("listSuggestion", [](const Json& a) {
      return listSuggestionJson(listSuggestion(text(a, "key"), CategoryNames(optArg(a, "categoryNames"))));
    });
    registerOp("isTransferPayment", [](const Json& a) { return Json(isTransferPayment(text(a, "key"))); });
    registerOp("merchantRules", [](const Json&) {
      JsonArray out;
      for (const auto& r : merchantRules()) {
        const char* brand = brandOfMatch(r.match);
        out.push_back(Json::obj({{"match", r.match},
                                 {"category", r.category},
                                 {"wholeWord", r.wholeWord},
                                 {"brand", brand ? Json(brand) : Json()}}));
      }
      return Json::array(std::move(out));
    });
    registerOp("brandNames", [](const Json&) {
      JsonMembers out;
      for (const auto& b : brandNames()) out.emplace_back(b.match, Json(b.name));
      return Json::object(std::move(out));
    });

    // ---- Refunds, type guesses and the memory
    registerOp("rememberedRefundCategory", [](const Json& a) {
      return optionalText(rememberedRefundCategory(text(a, "description"), optArg(a, "memory")));
    });
    registerOp("looksLikeRefund",
               [](const Json& a) { return Json(looksLikeRefund(text(a, "description"), optArg(a, "memory"))); });
    registerOp("stripRefundWords", [](const Json& a) { return Json(stripRefundWords(text(a, "name"))); });
    registerOp("guessInType",
               [](const Json& a) { return Json(guessInType(text(a, "description"), optArg(a, "memory"))); });
    registerOp("guessOutType", [](const Json& a) { return Json(guessOutType(text(a, "description"))); });
    registerOp("needsCategory", [](const Json& a) { return Json(needsCategory(tx(a), optArg(a, "memory"))); });
    registerOp("uncategorisedCount", [](const Json& a) {
      return uncategorisedCountJson(uncategorisedCount(argArray(a, "transactions"), optArg(a, "memory")));
    });
    registerOp("setCategory", [](const Json& a) {
      return setCategory(argArray(a, "transactions"), argArray(a, "ids"), argString(a, "category"));
    });
    registerOp("teachMerchant", [](const Json& a) {
      return teachMerchant(optArg(a, "memory"), argString(a, "key"), argString(a, "category"));
    });
    registerOp("applyMerchantMemory", [](const Json& a) {
      return applyMerchantMemory(argArray(a, "transactions"), optArg(a, "memory"), optArg(a, "categoryNames"));
    });

    // ---- The merchant deck
    registerOp("buildCategoryCards", [](const Json& a) { return buildCategoryCards(argArray(a, "transactions"), a); });
    registerOp("startDeck", [](const Json& a) { return startDeck(argArray(a, "cards")); });
    registerOp("currentCard", [](const Json& a) { return currentCard(deck(a)); });
    registerOp("deckFinished", [](const Json& a) { return Json(deckFinished(deck(a))); });
    registerOp("deckSuggestion", [](const Json& a) { return deckSuggestion(deck(a)); });
    registerOp("chooseCategory", [](const Json& a) {
      const std::string scope = text(a, "scope");
      return deckChoiceJson(chooseCategory(deck(a), text(a, "category"), scope.empty() ? "all" : scope));
    });
    registerOp("skipCard", [](const Json& a) { return skipCard(deck(a)); });
    registerOp("backCard", [](const Json& a) { return backCard(deck(a)); });
    registerOp("deckTally", [](const Json& a) {
      const DeckTally t = deckTally(deck(a));
      return Json::obj({{"cards", static_cast<double>(t.cards)}, {"rows", static_cast<double>(t.rows)}});
    });
    registerOp("merchantDeckOpen", [](const Json& a) { return merchantDeckFor(stateOf(a)); });
    registerOp("merchantDeckView", [](const Json& a) {
      return merchantDeckView(deck(a), stateOf(a), text(a, "scope"), optArg(a, "touch").boolOr(false));
    });
    registerOp("deckKeyAction", [](const Json& a) {
      const std::string kind = text(a, "kind");
      return deckKeyAction(argObject(a, "event"), kind.empty() ? "merchant" : kind, optArg(a, "finished").boolOr(false),
                           static_cast<size_t>(optArg(a, "choices").numberOr(0)));
    });
    registerOp("dragVerdict", [](const Json& a) { return dragVerdict(argNumber(a, "dx"), optArg(a, "dy").numberOr(0)); });

    // ---- Profiles and accounts waiting
    registerOp("needsProfile", [](const Json& a) { return Json(needsProfile(tx(a))); });
    registerOp("needsAccount", [](const Json& a) { return Json(needsAccount(tx(a))); });
    registerOp("waitingCount",
               [](const Json& a) { return Json(static_cast<double>(waitingCount(argArray(a, "transactions")))); });
    registerOp("defaultImportProfile", [](const Json& a) { return Json(defaultImportProfile(optArg(a, "profiles"))); });
    registerOp("unassignedSummary", [](const Json& a) {
      auto n = [&](const char* name) {
        const double v = optArg(a, name).numberOr(0);
        return v > 0 ? static_cast<size_t>(v) : size_t{0};
      };
      return Json(unassignedSummary(n("unassigned"), n("merchants")));
    });
    registerOp("assignProfile", [](const Json& a) {
      return assignProfile(argArray(a, "transactions"), argArray(a, "ids"), argString(a, "profile"));
    });
    registerOp("fileIntoAccount", [](const Json& a) {
      return fileIntoAccount(argArray(a, "transactions"), argArray(a, "ids"), text(a, "accountId"));
    });
    registerOp("suggestProfile", [](const Json& a) {
      return suggestProfile(argArray(a, "transactions"), argObject(a, "tx"), optArg(a, "accounts"),
                            optArg(a, "decisions"));
    });

    // ---- The triage queue and gestures
    registerOp("newQueue", [](const Json& a) { return newQueue(argArray(a, "items")); });
    registerOp("queueCurrent", [](const Json& a) { return queueCurrent(queue(a)); });
    registerOp("queueProgress", [](const Json& a) { return queueProgress(queue(a)); });
    registerOp("queueFinished", [](const Json& a) { return Json(queueFinished(queue(a))); });
    registerOp("queueChoose", [](const Json& a) { return queueChoose(queue(a), optArg(a, "value")); });
    registerOp("queueBack", [](const Json& a) { return queueBack(queue(a)); });
    registerOp("queueUndoCurrent", [](const Json& a) { return queueUndoCurrent(queue(a)); });
    registerOp("queueDecisions", [](const Json& a) { return queueDecisions(queue(a)); });
    registerOp("queueChosenCount", [](const Json& a) { return Json(static_cast<double>(queueChosenCount(queue(a)))); });
    registerOp("queueSkippedCount", [](const Json& a) { return Json(static_cast<double>(queueSkippedCount(queue(a)))); });
    registerOp("swipeDirection", [](const Json& a) {
      Swipe s{argNumber(a, "dx"), optArg(a, "dy").numberOr(0), optArg(a, "ms").numberOr(0),
              optArg(a, "commit").numberOr(96), optArg(a, "flick").numberOr(0.6)};
      return optionalText(swipeDirection(s));
    });
    registerOp("triageDeckOpen", [](const Json& a) {
      return newQueue(triageItems(deckKind(a), stateOf(a).get("transactions")));
    });
    registerOp("triageDeckView", [](const Json& a) {
      return triageDeckView(deckKind(a), queue(a), stateOf(a), optArg(a, "newAccounts"), optArg(a, "touch").boolOr(false),
                            optArg(a, "offersList").boolOr(false));
    });
    // A "+ New account" made in the account deck: {error} with the name's
    // message, or {account, newAccounts}; nothing is stored until a decision
    // uses it.
    registerOp("triageNewAccount", [](const Json& a) {
      const Json state = stateOf(a);
      const Json& made = optArg(a, "newAccounts");
      Json held = state.get("accounts").isArray() ? state.get("accounts") : Json::array();
      Json all = made.isArray() && !made.empty() ? held.appended(made.items().toVector()) : held;
      const std::string name = text(a, "name");
      if (auto m = validateAccountName(state.with("accounts", all), name))
        return Json::obj({{"error", fieldMessageJson(*m)}});
      NewAccount spec{argString(a, "id"), trimText(name), "bank", Json()};
      Json account = newAccountRecord(all, spec);
      return Json::obj({{"error", Json()},
                        {"account", account},
                        {"newAccounts", (made.isArray() ? made : Json::array()).pushed(account)}});
    });
    registerOp("unassignedEntry", [](const Json& a) { return unassignedEntry(stateOf(a)); });

    // ---- Figures over the session's document (benchmarks)
    // Merchant keys and list suggestions for every transaction's description.
    registerOp("viewCategoryGuesses", [](const Json& a) {
      const Json state = stateOf(a);
      const CategoryNames names(categoryNamesOf(state));
      size_t rows = 0, suggested = 0;
      forEachColumn(state.get("transactions"), [&](const Json&, const TxColumn& c) {
        ++rows;
        suggested += listSuggestion(entryAt(c.entry), names).has_value();
      });
      return Json::obj({{"rows", static_cast<double>(rows)},
                        {"suggested", static_cast<double>(suggested)},
                        {"descriptions", static_cast<double>(merchantKeyCacheSize())},
                        {"keys", static_cast<double>(merchantKeyCount())}});
    });
    registerOp("viewUncategorisedCount", [](const Json& a) {
      const Json state = stateOf(a);
      return uncategorisedCountJson(uncategorisedCount(state.get("transactions"), state.get("merchantCategories")));
    });
  }
};

const Registrations registrations;

// The merchant deck's choice: the rows get the category, and the memory
// learns it when the choice covered the whole merchant.
const StoreChangeRegistrar changeCategorise(
    "categoriseByMerchant", [](const Json& state, Json a, const ChangeContext&) {
      const std::string& category = argString(a, "category");
      Json next = state.with("transactions", setCategory(state.get("transactions"), argArray(a, "ids"), category));
      const std::string key = text(a, "teachKey");
      if (!key.empty()) {
        const Json& memory = state.get("merchantCategories");
        const Json taught = teachMerchant(memory, key, category);
        if (!taught.same(memory)) next = next.with("merchantCategories", taught);
      }
      return next;
    });

const StoreChangeRegistrar changeTriage("applyTriage", [](const Json& state, Json a, const ChangeContext&) {
  return applyTriage(deckKind(a), state, argObject(a, "queue"), optArg(a, "newAccounts"));
});

}  // namespace
}  // namespace tolvar
