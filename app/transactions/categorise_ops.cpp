// Categorisation and triage, registered by name: the merchant keys and rules,
// the merchant memory, the merchant deck, the profile and account decks, and
// the changes their choices make to the document.
//
// The rules of their arguments alone are operations; the deck view models and
// counts over the document are queries; what the decks' choices do to the
// document are changes.
#include "core/engine_session.hpp"
#include "core/js_text.hpp"
#include "core/ops.hpp"
#include "transactions/account_model.hpp"
#include "transactions/categorise_columns.hpp"
#include "transactions/categorise_deck.hpp"
#include "transactions/categorise_memory.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/categorise_rules.hpp"
#include "transactions/categorise_triage.hpp"
#include "transactions/transaction_model.hpp"
#include "transactions/transactions_ops.hpp"

namespace tolvar {
namespace {

// A null argument reads as the empty string, so callers take "" to mean not given: chooseCategory
// turns an empty scope into "all", and categoriseByMerchant teaches nothing for an empty teachKey.
// Any other value that is not a string throws ArgError instead of being converted, so a number
// sent as a key is refused.
std::string text(const Json& args, std::string_view name) {
  const Json& v = optArg(args, name);
  if (v.isNull()) return "";
  if (!v.isString()) throw ArgError("argument " + std::string(name) + " must be a string");
  return v.asString();
}

// No value becomes an empty Json rather than "", so the caller can tell "no brand" or "no
// direction" from a text.
Json optionalText(const std::optional<std::string>& s) { return s ? Json(*s) : Json(); }

const Json& tx(const Json& a) { return arg(a, "tx"); }
const Json& deck(const Json& a) { return argObject(a, "deck"); }
const Json& queue(const Json& a) { return argObject(a, "queue"); }

// Reduces the category records to their names, in list order. Both users want it that way:
// CategoryNames takes texts, and the deck options carry names in "categories".
Json categoryNamesOf(const Json& state) {
  JsonArray names;
  // Held in a local because the loop walks items() of it; a temporary in the loop header could be
  // gone before the first step.
  const Json list = categoryList(state);
  for (const Json& c : list.items()) names.push_back(c.get("name"));
  return Json::array(std::move(names));
}

// There is no default here: a missing kind reads as "" and throws like any unknown one.
// triageItems, triageDeckView and applyTriage therefore only get "profile" or "account" from the
// handlers below.
std::string deckKind(const Json& a) {
  const std::string k = text(a, "kind");
  if (k != "profile" && k != "account") throw ArgError("argument kind must be \"profile\" or \"account\"");
  return k;
}

Json merchantDeckFor(const Json& state) {
  // These options come from the document, whereas the buildCategoryCards operation hands over its
  // own arguments as the options. A new option has to be added here as well to reach the deck that
  // merchantDeckOpen starts.
  const Json options = Json::obj({{"merchants", state.get("merchants")},
                                  {"merchantCategories", state.get("merchantCategories")},
                                  {"categories", categoryNamesOf(state)}});
  return startDeck(buildCategoryCards(state.get("transactions"), options));
}

// The merchant deck's choice: the rows get the category, and the memory
// learns it when the choice covered the whole merchant.
Json categoriseByMerchant(const Json& state, const Json& a) {
  const std::string& category = argString(a, "category");
  // The rows change whether or not anything is taught. The result is a new document; state stays
  // as it was, so the memory can still be read from it below.
  Json next = state.with("transactions", setCategory(state.get("transactions"), argArray(a, "ids"), category));
  const std::string key = text(a, "teachKey");
  if (!key.empty()) {
    const Json& memory = state.get("merchantCategories");
    const Json taught = teachMerchant(memory, key, category);
    // When teaching leaves the memory the same, as when the merchant already has this category,
    // the document keeps its present merchantCategories member.
    if (!taught.same(memory)) next = next.with("merchantCategories", taught);
  }
  return next;
}

// A "+ New account" made in the account deck: {error} with the name's
// message, or {account, newAccounts}; nothing is stored until a decision
// uses it.
Json triageNewAccount(const Json& state, const Json& a) {
  // The accounts made earlier in this deck, which the document does not hold yet. The caller sends
  // back the newAccounts list of the previous reply each time.
  const Json& made = optArg(a, "newAccounts");
  // A document without an accounts array counts as having none, so the append below has an array
  // to work on.
  Json held = state.get("accounts").isArray() ? state.get("accounts") : Json::array();
  // Stored and newly made accounts together. With two stored and one made, the new name is checked
  // against three, so two accounts made in one deck are checked against each other too.
  Json all = made.isArray() && !made.empty() ? held.appended(made.items().toVector()) : held;
  const std::string name = text(a, "name");
  // The check reads accounts from a document, so it gets a copy with the joined list put in. That
  // copy is used for nothing else and is never returned.
  if (auto m = validateAccountName(state.with("accounts", all), name))
    return Json::obj({{"error", fieldMessageJson(*m)}});
  // The id is read only once the name has passed, so a refused name gives its message whether or
  // not an id came. The check saw the name as typed; the record gets it trimmed.
  NewAccount spec{argString(a, "id"), trimText(name), "bank", Json()};
  Json account = newAccountRecord(all, spec);
  // newAccounts holds the made accounts and this one, not the stored ones: with one made before,
  // the reply lists two. Returning the joined list would make the next call count the stored
  // accounts twice.
  return Json::obj(
      {{"error", Json()}, {"account", account}, {"newAccounts", (made.isArray() ? made : Json::array()).pushed(account)}});
}

// Merchant keys and list suggestions of every transaction's description in
// the session's document: the figure view-category-guesses times (a
// benchmark's pass, not a view).
Json categoryGuessesOfSession() {
  const Json state = session().store.state();
  // Built once for the whole pass. Suggestions are remembered per list by its generation, so a
  // list made for each row would never meet a remembered answer.
  const CategoryNames names(categoryNamesOf(state));
  size_t rows = 0, suggested = 0;
  forEachColumn(state.get("transactions"), [&](const Json&, const TxColumn& c) {
    ++rows;
    // Adds 1 for a row with a suggestion and 0 for one without. The entry's reference is used at
    // once, as it may not outlast a later call that empties the caches. Rows with the same key
    // share an entry, and with it the suggestion remembered there.
    suggested += listSuggestion(entryAt(c.entry), names).has_value();
  });
  // rows and suggested count this pass, but descriptions and keys are the sizes of the shared
  // caches, so texts remembered by earlier calls are in them too.
  return Json::obj({{"rows", static_cast<double>(rows)},
                    {"suggested", static_cast<double>(suggested)},
                    {"descriptions", static_cast<double>(merchantKeyCacheSize())},
                    {"keys", static_cast<double>(merchantKeyCount())}});
}

Json transactionsOf(const Json& doc) { return doc.get("transactions"); }

}  // namespace

// Handlers are sorted by what they are given: operations see their arguments alone, queries also
// the document, and changes return the document that is to follow. The tables are static, so their
// rows outlive this call.
void registerCategoriseOps() {
  static const OpRow ops[] = {
      // ---- Merchant keys and the merchant list
      {"merchantKey", [](const Json& a) { return Json(merchantKey(text(a, "description"))); }},
      {"clearMerchantCaches", [](const Json&) {
         clearMerchantCaches();
         return Json();
       }},
      {"merchantKeyCacheSize", [](const Json&) { return Json(static_cast<double>(merchantKeyCacheSize())); }},
      {"displayName", [](const Json& a) { return Json(displayName(optArg(a, "aliases"), text(a, "description"))); }},
      {"brandOf", [](const Json& a) { return optionalText(brandOf(text(a, "key"))); }},
      {"listSuggestion",
       [](const Json& a) {
         // The names live only until the end of this statement, which is enough because the
         // overload taking a key returns its suggestion by value. The overload taking an entry
         // returns a reference instead.
         return listSuggestionJson(listSuggestion(text(a, "key"), CategoryNames(optArg(a, "categoryNames"))));
       }},
      {"isTransferPayment", [](const Json& a) { return Json(isTransferPayment(text(a, "key"))); }},
      {"merchantRules", [](const Json&) {
         JsonArray out;
         for (const auto& r : merchantRules()) {
           // Looked up by the match text, not by the rule, so rules that share a match, as the two
           // for "ikea" do, show the same brand.
           const char* brand = brandOfMatch(r.match);
           out.push_back(Json::obj({{"match", r.match},
                                    {"category", r.category},
                                    {"wholeWord", r.wholeWord},
                                    {"brand", brand ? Json(brand) : Json()}}));
         }
         return Json::array(std::move(out));
       }},
      {"brandNames", [](const Json&) {
         JsonMembers out;
         // The match becomes the member name, so a caller can look a brand up directly by a rule's
         // match.
         for (const auto& b : brandNames()) out.emplace_back(b.match, Json(b.name));
         return Json::object(std::move(out));
       }},

      // ---- Refunds, type guesses and the memory
      {"rememberedRefundCategory",
       [](const Json& a) {
         return optionalText(rememberedRefundCategory(text(a, "description"), optArg(a, "memory")));
       }},
      {"looksLikeRefund",
       [](const Json& a) { return Json(looksLikeRefund(text(a, "description"), optArg(a, "memory"))); }},
      {"stripRefundWords", [](const Json& a) { return Json(stripRefundWords(text(a, "name"))); }},
      {"guessInType", [](const Json& a) { return Json(guessInType(text(a, "description"), optArg(a, "memory"))); }},
      {"guessOutType", [](const Json& a) { return Json(guessOutType(text(a, "description"))); }},
      {"needsCategory", [](const Json& a) { return Json(needsCategory(tx(a), optArg(a, "memory"))); }},
      {"teachMerchant",
       [](const Json& a) { return teachMerchant(optArg(a, "memory"), argString(a, "key"), argString(a, "category")); }},

      // ---- The merchant deck
      {"buildCategoryCards", [](const Json& a) { return buildCategoryCards(argArray(a, "transactions"), a); }},
      {"startDeck", [](const Json& a) { return startDeck(argArray(a, "cards")); }},
      {"currentCard", [](const Json& a) { return currentCard(deck(a)); }},
      {"deckFinished", [](const Json& a) { return Json(deckFinished(deck(a))); }},
      {"deckSuggestion", [](const Json& a) { return deckSuggestion(deck(a)); }},
      {"chooseCategory",
       [](const Json& a) {
         // An empty scope means "all" here. merchantDeckView passes its scope on as it came, so
         // this default belongs to the choice alone.
         const std::string scope = text(a, "scope");
         return deckChoiceJson(chooseCategory(deck(a), text(a, "category"), scope.empty() ? "all" : scope));
       }},
      {"skipCard", [](const Json& a) { return skipCard(deck(a)); }},
      {"backCard", [](const Json& a) { return backCard(deck(a)); }},
      {"deckTally", [](const Json& a) {
         const DeckTally t = deckTally(deck(a));
         return Json::obj({{"cards", static_cast<double>(t.cards)}, {"rows", static_cast<double>(t.rows)}});
       }},
      {"deckKeyAction",
       [](const Json& a) {
         // The default is "merchant", a kind that deckKind would refuse, so this handler reads the
         // argument with text instead.
         const std::string kind = text(a, "kind");
         return deckKeyAction(argObject(a, "event"), kind.empty() ? "merchant" : kind,
                              optArg(a, "finished").boolOr(false), static_cast<size_t>(optArg(a, "choices").numberOr(0)));
       }},
      {"dragVerdict", [](const Json& a) { return dragVerdict(argNumber(a, "dx"), optArg(a, "dy").numberOr(0)); }},

      // ---- Profiles and accounts waiting
      {"needsProfile", [](const Json& a) { return Json(needsProfile(tx(a))); }},
      {"needsAccount", [](const Json& a) { return Json(needsAccount(tx(a))); }},
      {"defaultImportProfile", [](const Json& a) { return Json(defaultImportProfile(optArg(a, "profiles"))); }},
      {"unassignedSummary",
       [](const Json& a) {
         // Missing and negative counts become 0 before the cast to an unsigned type, and fractions
         // are cut: -3 gives 0 and 2.7 gives 2. NaN fails the comparison and gives 0 as well.
         auto n = [&](const char* name) {
           const double v = optArg(a, name).numberOr(0);
           return v > 0 ? static_cast<size_t>(v) : size_t{0};
         };
         return Json(unassignedSummary(n("unassigned"), n("merchants")));
       }},
      {"suggestProfile",
       [](const Json& a) {
         return suggestProfile(argArray(a, "transactions"), argObject(a, "tx"), optArg(a, "accounts"),
                               optArg(a, "decisions"));
       }},

      // ---- The triage queue and gestures
      {"newQueue", [](const Json& a) { return newQueue(argArray(a, "items")); }},
      {"queueCurrent", [](const Json& a) { return queueCurrent(queue(a)); }},
      {"queueProgress", [](const Json& a) { return queueProgress(queue(a)); }},
      {"queueFinished", [](const Json& a) { return Json(queueFinished(queue(a))); }},
      {"queueChoose", [](const Json& a) { return queueChoose(queue(a), optArg(a, "value")); }},
      {"queueBack", [](const Json& a) { return queueBack(queue(a)); }},
      {"queueUndoCurrent", [](const Json& a) { return queueUndoCurrent(queue(a)); }},
      {"queueDecisions", [](const Json& a) { return queueDecisions(queue(a)); }},
      {"queueChosenCount", [](const Json& a) { return Json(static_cast<double>(queueChosenCount(queue(a)))); }},
      {"queueSkippedCount", [](const Json& a) { return Json(static_cast<double>(queueSkippedCount(queue(a)))); }},
      {"swipeDirection",
       [](const Json& a) {
         // Filled by position, so the order must follow the fields of Swipe. Only dx is required;
         // dy and ms fall back to 0, commit to 96 and flick to 0.6.
         Swipe s{argNumber(a, "dx"), optArg(a, "dy").numberOr(0), optArg(a, "ms").numberOr(0),
                 optArg(a, "commit").numberOr(96), optArg(a, "flick").numberOr(0.6)};
         return optionalText(swipeDirection(s));
       }},

      // ---- Figures over the session's document (benchmarks)
      {"viewCategoryGuesses", [](const Json&) { return categoryGuessesOfSession(); }},
  };

  static const QueryRow queries[] = {
      {"uncategorisedCount",
       [](const Json& doc, const Json& a) {
         const Json& memory = optArg(a, "memory");
         // Only a null memory falls back to the document's. An empty object is used as given and
         // counts as nothing remembered.
         return uncategorisedCountJson(
             uncategorisedCount(transactionsOf(doc), memory.isNull() ? doc.get("merchantCategories") : memory));
       },
       "transactions"},
      {"waitingCount",
       [](const Json& doc, const Json&) { return Json(static_cast<double>(waitingCount(transactionsOf(doc)))); },
       "transactions"},
      {"merchantDeckOpen", [](const Json& doc, const Json&) { return merchantDeckFor(doc); }},
      {"merchantDeckView",
       [](const Json& doc, const Json& a) {
         // The deck travels in the arguments: merchantDeckOpen hands it out, chooseCategory,
         // skipCard and backCard work on it, and the caller brings it back here. The document
         // supplies only what the view shows around it.
         return merchantDeckView(deck(a), doc, text(a, "scope"), optArg(a, "touch").boolOr(false));
       }},
      {"triageDeckOpen",
       [](const Json& doc, const Json& a) { return newQueue(triageItems(deckKind(a), transactionsOf(doc))); }},
      {"triageDeckView",
       [](const Json& doc, const Json& a) {
         // newAccounts has to come along because accounts made in the deck are not in the document
         // until applyTriage runs.
         return triageDeckView(deckKind(a), queue(a), doc, optArg(a, "newAccounts"), optArg(a, "touch").boolOr(false),
                               optArg(a, "offersList").boolOr(false));
       }},
      {"triageNewAccount", [](const Json& doc, const Json& a) { return triageNewAccount(doc, a); }},
      {"unassignedEntry", [](const Json& doc, const Json&) { return unassignedEntry(doc); }},
  };

  // The rows that name "transactions" replace that member alone. categoriseByMerchant may also
  // write merchantCategories, and setMerchantAlias writes merchants, so neither carries the name.
  static const ChangeRow changes[] = {
      {"setCategory",
       [](const Json& doc, Json a, const ChangeContext&) {
         return doc.with("transactions", setCategory(transactionsOf(doc), argArray(a, "ids"), argString(a, "category")));
       },
       "transactions"},
      {"applyMerchantMemory",
       [](const Json& doc, Json a, const ChangeContext&) {
         // The same fallback as in uncategorisedCount, so the count and this change work from the
         // same memory when given the same argument. The category names have no such fallback and
         // come from the arguments only.
         const Json& memory = optArg(a, "memory");
         return doc.with("transactions",
                         applyMerchantMemory(transactionsOf(doc),
                                             memory.isNull() ? doc.get("merchantCategories") : memory,
                                             optArg(a, "categoryNames")));
       },
       "transactions"},
      {"assignProfile",
       [](const Json& doc, Json a, const ChangeContext&) {
         return doc.with("transactions", assignProfile(transactionsOf(doc), argArray(a, "ids"), argString(a, "profile")));
       },
       "transactions"},
      {"fileIntoAccount",
       [](const Json& doc, Json a, const ChangeContext&) {
         // accountId is read with text, so a missing one arrives as "", while the category and
         // profile of the changes above go through argString.
         return doc.with("transactions", fileIntoAccount(transactionsOf(doc), argArray(a, "ids"), text(a, "accountId")));
       },
       "transactions"},
      {"categoriseByMerchant", [](const Json& doc, Json a, const ChangeContext&) { return categoriseByMerchant(doc, a); }},
      // Settings' merchant aliases: {raw, alias}.
      {"setMerchantAlias",
       [](const Json& doc, Json a, const ChangeContext&) {
         const Json& aliases = doc.get("merchants");
         const Json next = withMerchantAlias(aliases, text(a, "raw"), text(a, "alias"));
         // An alias that changes nothing returns the document itself, not a copy with an equal
         // member put in.
         return next.same(aliases) ? doc : doc.with("merchants", next);
       }},
      {"applyTriage",
       [](const Json& doc, Json a, const ChangeContext&) {
         // The queue brings the decisions and newAccounts the accounts they may point to, so the
         // list must be the one from the last triageNewAccount reply.
         return applyTriage(deckKind(a), doc, argObject(a, "queue"), optArg(a, "newAccounts"));
       }},
  };

  registerOps(ops);
  registerQueries(queries);
  registerChanges(changes);
  // Kept between calls: the key caches and the per-chunk columns.
  registerCacheDrop([] {
    // Dropped together because the columns hold entry indices into the merchant caches, and those
    // indices lose their meaning once the caches are emptied.
    clearMerchantCaches();
    clearTransactionColumns();
  });
}

}  // namespace tolvar
