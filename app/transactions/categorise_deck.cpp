/*
 * Turns transactions that need a category into a deck of cards, one per merchant and type, and
 * works out each step through it. buildCategoryCards groups and orders the rows, startDeck adds
 * the progress fields, and choosing, skipping or going back returns a changed copy of the deck.
 * The deck is plain JSON held by the caller: `index` is the current card, and an index equal to
 * the number of cards means finished. On each card `rows` stays whole while `left` shrinks to the
 * ids still to be filed, and `chosen` holds the last category picked. Nothing here writes a
 * category to a transaction; chooseCategory hands back the ids for the caller to apply.
 * merchantDeckView derives all its text from the deck and the state.
 */
#include "transactions/categorise_deck.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/js_text.hpp"
#include "planning/date_display.hpp"
#include "planning/money.hpp"
#include "transactions/account_model.hpp"
#include "transactions/categorise_memory.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

std::string count(size_t n) { return jsNumberToString(static_cast<double>(n)); }
// Zero takes the plural form, as in "0 transactions".
std::string plural(size_t n, std::string_view one, std::string_view many) {
  return count(n) + " " + std::string(n == 1 ? one : many);
}

// Sums are kept in whole cents and divided only here, so rounding errors do not build up from row
// to row.
double centsToDollars(int64_t cents) { return static_cast<double>(cents) / 100; }

// A missing, non-numeric, NaN or infinite amount counts as 0 cents, so one bad record cannot spoil
// a card's total.
int64_t amountOf(const Json& tx) {
  const Json& a = tx.get("amount");
  return a.isNumber() && std::isfinite(a.asNumber()) ? amountCents(a.asNumber()) : 0;
}

// The value reached first by the highest count, in the order given.
std::string mostCommon(const std::vector<std::string>& values) {
  std::unordered_map<std::string, size_t> counts;
  std::string best;
  size_t bestCount = 0;
  for (const auto& v : values) {
    // Rows without a value have no vote, so one categorised row among many empty ones still
    // decides.
    if (v.empty()) continue;
    const size_t c = ++counts[v];
    // Strictly greater, so a later tie does not displace the leader: for A, B, B, A the result is
    // B, which got to two first.
    if (c > bestCount) {
      bestCount = c;
      best = v;
    }
  }
  return best;
}

// An empty list puts no limit on suggestions; otherwise the name must match exactly.
bool offeredIn(const CategoryNames& categories, std::string_view name) {
  return categories.empty() || categories.hasExactly(name);
}

// `from` records where the suggestion came from: "guess", "remembered", "list" or "deck". reasonOf
// turns it into words, so a new source needs wording there too.
Json suggestionOf(std::string_view category, const char* from) {
  return Json::obj({{"category", Json(category)}, {"from", from}});
}

size_t indexOf(const Json& deck) {
  const double i = deck.get("index").numberOr(0);
  // Missing, negative and NaN indexes all become 0. The test must come before the cast, since
  // casting a negative double to size_t is undefined.
  return i > 0 ? static_cast<size_t>(i) : 0;
}

const Json& cardsOf(const Json& deck) {
  // Static, so that a reference to it can be returned when the deck has no card array.
  static const Json none = Json::array();
  const Json& c = deck.get("cards");
  return c.isArray() ? c : none;
}

Json withIndex(const Json& deck, size_t index) { return deck.with("index", Json(static_cast<double>(index))); }

// Expects lower-case text, which simplifiedName provides.
bool isMonthWord(std::string_view w) {
  static const char* const months[] = {"jan", "january", "feb", "february", "mar", "march", "apr", "april",
                                       "may", "jun", "june", "jul", "july", "aug", "august", "sep",
                                       "sept", "september", "oct", "october", "nov", "november", "dec", "december"};
  for (auto m : months)
    if (w == m) return true;
  return false;
}

size_t rowsLeft(const Json& card) { return card.get("left").size(); }

}  // namespace

// Works in three passes: group the rows by type and merchant key, make a card from each group,
// then sort the cards. `options` supplies the merchant aliases, the remembered categories and the
// category list.
Json buildCategoryCards(const Json& transactions, const Json& options) {
  const Json& aliases = options.get("merchants");
  const Json& memory = options.get("merchantCategories");
  const CategoryNames categories(options.get("categories"));
  struct Group {
    std::string type, key;
    std::vector<Json> rows;
  };
  // Groups stay in order of first appearance and the map holds indexes into them. Pointers would
  // dangle once push_back moved the vector.
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> byId;
  if (transactions.isArray())
    for (const Json& tx : transactions.items()) {
      if (!needsCategory(tx, memory)) continue;
      const std::string& type = recordText(tx, "type");
      std::string key = merchantKey(recordText(tx, "description"));
      // The type is part of the id, so refunds from a merchant get a card apart from the purchases
      // made there.
      std::string id = type + ":" + key;
      // groups.size() is the index the new group is about to get, so the push must follow
      // directly. If the id is already known, emplace changes nothing and `it` points at the
      // earlier entry.
      auto [it, fresh] = byId.emplace(id, groups.size());
      if (fresh) groups.push_back(Group{type, key, {}});
      groups[it->second].rows.push_back(tx);
    }

  struct Card {
    Json json;
    size_t rows;
    int64_t total;
    std::string name;
  };
  std::vector<Card> cards;
  for (auto& g : groups) {
    // Newest first, with dates compared as text and equal dates left in list order. The order
    // matters later: the view lists the first three rows, and the "one" scope files the first one
    // left.
    std::stable_sort(g.rows.begin(), g.rows.end(), [](const Json& a, const Json& b) {
      return recordText(a, "date") > recordText(b, "date");
    });
    const bool refund = g.type == "received";
    int64_t total = 0;
    std::vector<std::string> rowCategories, descriptions;
    JsonArray rows;
    for (const Json& tx : g.rows) {
      total += amountOf(tx);
      rowCategories.push_back(recordText(tx, "category"));
      descriptions.push_back(recordText(tx, "description"));
      rows.push_back(tx);
    }
    const auto list = listSuggestion(g.key, categories);
    const std::string guess = mostCommon(rowCategories);
    const auto remembered = rememberedCategory(memory, g.key);

    // The first usable source wins: the category most of the rows already carry, then the one
    // remembered for this merchant, then the one from the built-in list. The first two are checked
    // against the offered categories, while listSuggestion was given them above. With no source
    // the suggestion stays null.
    Json suggestion;
    if (!guess.empty() && offeredIn(categories, guess))
      suggestion = suggestionOf(guess, "guess");
    else if (remembered && offeredIn(categories, *remembered))
      suggestion = suggestionOf(*remembered, "remembered");
    else if (list)
      suggestion = suggestionOf(list->category, "list");

    // The name is chosen in a similar way: the user's alias, the remembered name, the list's name,
    // the commonest description, and last the bare key, so a card has a name whenever its key is
    // not empty.
    std::string name;
    const Json* entry = memory.find(g.key);
    if (const Json* alias = aliases.find(g.key); alias && alias->isString() && !alias->asString().empty())
      name = alias->asString();
    else if (entry && !recordText(*entry, "name").empty())
      name = recordText(*entry, "name");
    else if (list && list->name)
      name = *list->name;
    else if (std::string common = mostCommon(descriptions); !common.empty())
      name = common;
    else
      name = g.key;
    // The view puts "Refund from" before this name, so refund words left in it would say the same
    // thing twice.
    if (refund) name = stripRefundWords(name);

    Json card = Json::obj({{"id", g.type + ":" + g.key},
                           {"key", g.key},
                           {"refund", refund},
                           {"name", name},
                           {"rows", Json::array(std::move(rows))},
                           {"total", centsToDollars(total)},
                           {"suggestion", suggestion}});
    // The row count, the cents and the name are kept beside the JSON so that the sort need not
    // read them back from it.
    cards.push_back(Card{std::move(card), g.rows.size(), total, name});
  }
  // Most rows first, then the larger total, then the name. A merchant with three rows worth $10
  // comes before one with two rows worth $500. Full ties keep their order of first appearance.
  std::stable_sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) {
    if (a.rows != b.rows) return a.rows > b.rows;
    if (a.total != b.total) return a.total > b.total;
    return nameKey(a.name) < nameKey(b.name);
  });
  JsonArray out;
  for (auto& c : cards) out.push_back(std::move(c.json));
  return Json::array(std::move(out));
}

// Gives every card its progress fields: `left` starts with the ids of all its rows and `chosen`
// starts as null.
Json startDeck(const Json& cards) {
  JsonArray out;
  if (cards.isArray())
    for (const Json& card : cards.items()) {
      JsonArray left;
      for (const Json& tx : card.get("rows").items()) left.push_back(tx.get("id"));
      out.push_back(card.with("left", Json::array(std::move(left))).with("chosen", Json()));
    }
  return Json::obj({{"cards", Json::array(std::move(out))}, {"index", 0}});
}

// Null once the index is past the last card, which callers test before reading fields.
Json currentCard(const Json& deck) {
  const Json& cards = cardsOf(deck);
  const size_t i = indexOf(deck);
  return i < cards.size() ? cards[i] : Json();
}

// An empty deck counts as finished from the start.
bool deckFinished(const Json& deck) { return indexOf(deck) >= cardsOf(deck).size(); }

// Drops what varies between descriptions of one merchant, so that "Shop 12 Mar" and "Shop 30 Apr"
// come out as the same text and can share a choice.
std::string simplifiedName(std::string_view name) {
  std::string text = jsToLowerCase(name);
  // Digits go before the words are split, so "mar24" turns into "mar" and is then dropped as a
  // month. The other way round it would be kept.
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }), text.end());
  // Month names go as whole words (JavaScript's \b: letters, digits, "_").
  std::string out;
  size_t i = 0;
  // Bytes outside ASCII are not word characters here. They end a word and are copied through
  // unchanged.
  auto isWord = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  while (i < text.size()) {
    if (isWord(text[i])) {
      size_t j = i;
      while (j < text.size() && isWord(text[j])) ++j;
      std::string_view w(text.data() + i, j - i);
      if (!isMonthWord(w)) out += w;
      i = j;
    } else {
      out += text[i++];
    }
  }
  return collapseWhiteSpace(out);
}

// A category chosen earlier in this deck for the same simplified name beats the card's own
// suggestion. Only cards of the same kind are compared, so a choice made for a purchase does not
// carry over to a refund.
Json deckSuggestion(const Json& deck) {
  const Json card = currentCard(deck);
  if (card.isNull()) return Json();
  const std::string name = simplifiedName(recordText(card, "name"));
  // A name made only of digits and month words simplifies to nothing and would match any other
  // such name, so the search is skipped.
  if (name.empty()) return card.get("suggestion");
  const Json& cards = cardsOf(deck);
  const bool refund = recordFlag(card, "refund");
  // Walks back from the card just before the current one, so the nearest choice wins. At index 3
  // it visits 2, 1 and 0, and the test before the decrement keeps the unsigned counter from
  // wrapping inside the loop.
  for (size_t j = indexOf(deck); j-- > 0;) {
    const Json& earlier = cards[j];
    if (recordFlag(earlier, "refund") != refund || recordText(earlier, "chosen").empty()) continue;
    if (simplifiedName(recordText(earlier, "name")) == name) return suggestionOf(recordText(earlier, "chosen"), "deck");
  }
  return card.get("suggestion");
}

// Returns the new deck, the ids to file and whether the merchant should be remembered. With no
// current card or an empty category the deck comes back as it was.
DeckChoice chooseCategory(const Json& deck, std::string_view category, std::string_view scope) {
  DeckChoice out{deck};
  const Json card = currentCard(deck);
  if (card.isNull() || category.empty()) return out;
  out.key = recordText(card, "key");
  const Json& left = card.get("left");
  JsonArray ids, rest;
  // The card was already filed in full and the user has come back to it. The new category then
  // goes to all its rows, whatever the scope says.
  if (left.empty()) {
    for (const Json& tx : card.get("rows").items()) ids.push_back(tx.get("id"));
    out.teach = true;
  } else if (scope == "one") {
    // With ids 1, 2 and 3 left, 1 is filed while 2 and 3 stay, so the same card is shown again.
    // `teach` is not set, as one row says too little about the merchant.
    ids.push_back(left[size_t{0}]);
    for (size_t i = 1; i < left.size(); ++i) rest.push_back(left[i]);
  } else {
    ids = left.items().toVector();
    out.teach = true;
  }
  // Must be read before the next line moves `rest` away.
  const bool staysLeft = !rest.empty();
  const Json next = card.with("left", Json::array(std::move(rest))).with("chosen", Json(category));
  const size_t i = indexOf(deck);
  Json d = deck.with("cards", cardsOf(deck).withItem(i, next));
  // Moves on only when the card has nothing left, which also happens when "one" files its last
  // row.
  if (!staysLeft) d = withIndex(d, i + 1);
  out.deck = d;
  out.ids = Json::array(std::move(ids));
  return out;
}

Json deckChoiceJson(const DeckChoice& c) {
  return Json::obj({{"deck", c.deck}, {"ids", c.ids}, {"teach", c.teach}, {"key", c.key}});
}

// Stops at the number of cards, the index that means finished.
Json skipCard(const Json& deck) {
  const size_t n = cardsOf(deck).size(), i = indexOf(deck);
  return i < n ? withIndex(deck, i + 1) : deck;
}

// Only the index moves: the card keeps its `chosen` and `left`, so going back does not undo a
// choice.
Json backCard(const Json& deck) {
  const size_t i = indexOf(deck);
  return i > 0 ? withIndex(deck, i - 1) : deck;
}

// Counted from the cards each time instead of kept as a running sum, so choosing again on a card
// does not count its rows twice.
DeckTally deckTally(const Json& deck) {
  DeckTally t;
  for (const Json& card : cardsOf(deck).items()) {
    const size_t rows = card.get("rows").size(), left = rowsLeft(card);
    // A card with 5 rows, 2 of them left and a category chosen adds one card and 3 rows. Cards
    // where nothing was filed are passed over, which also keeps the unsigned subtraction from
    // wrapping.
    if (recordText(card, "chosen").empty() || left >= rows) continue;
    ++t.cards;
    t.rows += rows - left;
  }
  return t;
}

namespace {

// The order here is the order of the buttons and so of their number keys. "Income" is left out for
// every card, and a refund also loses the non-spending categories.
Json offeredCategories(const Json& settings, bool refund) {
  JsonArray out;
  const Json list = categoryList(settings);
  for (const Json& c : list.items()) {
    const std::string& name = recordText(c, "name");
    if (name == "Income" || (refund && isNonSpendingCategory(name))) continue;
    out.push_back(c);
  }
  return Json::array(std::move(out));
}

const char* reasonOf(std::string_view from) {
  if (from == "guess") return "guessed earlier";
  if (from == "remembered") return "what Tolvar remembered for it";
  if (from == "list") return "from its name";
  return "what you chose for it just now";
}

// Empty when the account is missing or unassigned, and the row then shows the date alone.
std::string accountOf(const Json& accounts, const Json& tx) {
  const std::string& account = recordText(tx, "account");
  if (account.empty() || account == kUnassigned) return "";
  return accountDisplayName(accounts, tx.get("account"));
}

// The sign comes from the kind of card, not from the amount. A description equal to the card's
// name is sent as null, since it would only repeat the title.
Json rowView(const Json& tx, const Json& accounts, const std::string& name, bool refund) {
  const std::string& description = recordText(tx, "description");
  const std::string account = accountOf(accounts, tx);
  std::string date = formatDate(recordText(tx, "date"));
  if (!account.empty()) date += " · " + account;
  const double amount = centsToDollars(amountOf(tx));
  return Json::obj({{"id", tx.get("id")},
                    {"when", date},
                    {"amount", std::string(refund ? "+$" : "\u2212$") + formatMoney(amount)},
                    {"description", description != name ? Json(description) : Json()}});
}

}  // namespace

// The result has both `card` and `end` in either state: a finished deck has a null card, and a
// deck in progress has a null end.
Json merchantDeckView(const Json& deck, const Json& state, std::string_view scope, bool touch) {
  const Json& cards = cardsOf(deck);
  const size_t n = cards.size(), i = indexOf(deck);
  const DeckTally tally = deckTally(deck);
  const bool finished = i >= n;
  JsonMembers m;
  m.emplace_back("title", "Categorise by merchant");
  m.emplace_back("closeTitle", "Close. Anything you categorised is kept.");
  m.emplace_back("progress", Json::obj({{"value", static_cast<double>(std::min(i, n))}, {"max", static_cast<double>(n)}}));
  // Capped at the last card: with 3 merchants and index 3 the heading reads "3 of 3 merchants",
  // not 4.
  m.emplace_back("heading", n == 0 ? std::string("Nothing to categorise")
                                   : count(std::min(i + 1, n)) + " of " + plural(n, "merchant", "merchants"));
  m.emplace_back("tally", tally.rows > 0 ? Json(plural(tally.rows, "transaction", "transactions") + " categorised")
                                         : Json());
  m.emplace_back("finished", finished);
  m.emplace_back("closeToast", tally.rows > 0 ? Json(plural(tally.rows, "transaction", "transactions") + " categorised.")
                                              : Json());
  m.emplace_back("undoLabel", "Undo");
  m.emplace_back("noSuggestionKey", "No suggestion for this one. Pick a category.");
  m.emplace_back("noSuggestionSwipe", "Nothing to accept on this one. Tap a category below.");
  m.emplace_back("legend", touch ? "Swipe the card: right accepts the suggestion, left skips."
                                 : "Drag the card: right accepts the suggestion, left skips. Or press 1 to 9, Enter "
                                   "for the suggestion, S to skip, \u2190 to go back.");
  m.emplace_back("backLabel", "Back");
  m.emplace_back("skipLabel", "Skip");
  m.emplace_back("doneLabel", "Done");

  if (finished) {
    m.emplace_back("card", Json());
    // Separates three endings: there was nothing to ask about, something was filed, or every card
    // was skipped.
    const std::string title = n == 0           ? "Every transaction has a category"
                              : tally.cards > 0 ? plural(tally.cards, "merchant", "merchants") + " sorted"
                                                : "Nothing categorised yet";
    const char* text = tally.rows > 0 ? "Merchants you applied to all will be categorised the same way when their "
                                        "next transactions arrive. One undo puts this session back."
                       : n > 0        ? "Go back through the deck, or close and nothing changes."
                                      : "New spending will be asked about here, a merchant at a time.";
    m.emplace_back("end", Json::obj({{"mark", tally.rows > 0 ? "\u2713" : "\u2014"},
                                     {"title", title},
                                     {"text", text},
                                     {"canGoBack", n > 0}}));
    return Json::object(std::move(m));
  }

  // In range, because a finished deck has returned above.
  const Json& card = cards[i];
  const bool refund = recordFlag(card, "refund");
  const std::string& name = recordText(card, "name");
  const Json& rows = card.get("rows");
  const Json& left = card.get("left");
  const bool done = left.empty();
  const Json& accounts = state.get("accounts");
  const std::string chosen = recordText(card, "chosen");

  Json offered = offeredCategories(state, refund);
  Json suggestion = deckSuggestion(deck);
  // Stays empty unless the suggested category is among those offered for this card. A refund whose
  // suggestion is a non-spending category therefore shows no suggestion.
  std::string suggested;
  if (suggestion.isObject())
    for (const Json& c : offered.items())
      if (recordText(c, "name") == recordText(suggestion, "category")) suggested = recordText(c, "name");

  std::string countLine;
  JsonArray shown;
  size_t listed = 0;
  if (done) {
    countLine = plural(rows.size(), "transaction", "transactions") + ", filed under " + chosen;
    // A filed card still lists its first three rows. `listed` is then set to the full count, which
    // the "more" line is worked out from.
    for (const Json& tx : rows.items())
      if (listed++ < 3) shown.push_back(rowView(tx, accounts, name, refund));
    listed = rows.size();
  } else {
    // Finds rows by id. The pointers lead into the deck's own rows, which outlive this map.
    std::unordered_map<std::string, const Json*> byId;
    for (const Json& tx : rows.items()) byId.emplace(recordText(tx, "id"), &tx);
    int64_t sum = 0;
    for (const Json& id : left.items()) {
      auto it = byId.find(id.stringOr(""));
      if (it == byId.end()) continue;
      sum += amountOf(*it->second);
      // Counts every row found but builds only the first three, so with five left the card ends
      // with "and 2 more".
      if (listed++ < 3) shown.push_back(rowView(*it->second, accounts, name, refund));
    }
    countLine = plural(left.size(), "transaction", "transactions") + " · $" + formatMoney(centsToDollars(sum));
  }

  JsonArray buttons;
  // Only the first nine categories get a key. The position must agree with deckKeyAction, which
  // turns the key "3" into index 2.
  size_t number = 0;
  for (const Json& c : offered.items()) {
    const std::string& cname = recordText(c, "name");
    ++number;
    buttons.push_back(Json::obj({{"name", cname},
                                 {"emoji", c.get("emoji")},
                                 {"key", number <= 9 ? Json(count(number)) : Json()},
                                 {"suggested", !suggested.empty() && cname == suggested},
                                 {"chosen", !chosen.empty() && cname == chosen}}));
  }
  // Anything but "one" means all, the same rule chooseCategory follows.
  const bool all = scope != "one";
  // The choice between all and one is offered only when at least two rows are left. With one row
  // both would file the same thing, and a filed card has none.
  m.emplace_back("card",
                 Json::obj({{"id", card.get("id")},
                            {"title", refund ? "Refund from " + name + ", which category was the purchase?" : name},
                            {"refund", refund},
                            {"countLine", countLine},
                            {"rows", Json::array(std::move(shown))},
                            {"more", listed > 3 ? Json("and " + count(listed - 3) + " more") : Json()},
                            {"hint", suggested.empty() ? "No suggestion for this one"
                                                       : "Looks like " + suggested + " · " +
                                                             reasonOf(recordText(suggestion, "from"))},
                            {"suggestion", suggested.empty() ? Json() : Json(suggested)},
                            {"applyTo", left.size() > 1 ? Json::obj({{"label", "Apply to"},
                                                                     {"all", "All " + count(left.size())},
                                                                     {"one", "Just the first"},
                                                                     {"scope", all ? "all" : "one"}})
                                                        : Json()},
                            {"categories", Json::array(std::move(buttons))},
                            {"canGoBack", i > 0}}));
  m.emplace_back("end", Json());
  return Json::object(std::move(m));
}

// Maps a key press to an action name, or to a null action when the key is not for the deck. Typing
// in a field and combinations with Ctrl, Alt or Meta are let through first, so Ctrl+S does not
// skip a card.
Json deckKeyAction(const Json& event, std::string_view kind, bool finished, size_t choices) {
  const Json none = Json::obj({{"action", Json()}});
  if (event.get("editable").boolOr(false) || event.get("metaKey").boolOr(false) ||
      event.get("ctrlKey").boolOr(false) || event.get("altKey").boolOr(false))
    return none;
  const std::string key = event.get("key").stringOr("");
  // Checked before `finished`, so that Escape still applies a deck of another kind at its end. For
  // a merchant deck Escape gives no action.
  if (key == "Escape" && kind != "merchant") return Json::obj({{"action", "apply"}});
  if (finished) return none;
  if (key == "ArrowLeft" || key == "Backspace") return Json::obj({{"action", "back"}});
  if (key == "s" || key == "S" || key == "ArrowRight") return Json::obj({{"action", "skip"}});
  if (key == "Enter") return Json::obj({{"action", "accept"}});
  // The length test keeps out named keys, and "0" picks nothing.
  if (key.size() == 1 && key[0] >= '1' && key[0] <= '9') {
    const size_t n = static_cast<size_t>(key[0] - '0');
    const size_t limit = kind == "merchant" ? 9 : std::min<size_t>(choices, 9);
    // With 4 choices, "3" gives index 2 while "5" gives no action.
    if (n <= limit && n <= choices) return Json::obj({{"action", "choose"}, {"index", static_cast<double>(n - 1)}});
  }
  return none;
}

// The card tilts with any sideways movement, but a verdict needs more than 12 sideways and more
// sideways than vertical travel. A drag of 20 across and 5 down is "right"; 20 across and 30 down
// tilts just as much but has no verdict, so scrolling does not answer a card.
Json dragVerdict(double dx, double dy) {
  Json verdict;
  if (std::fabs(dx) > 12 && std::fabs(dx) > std::fabs(dy)) verdict = Json(dx > 0 ? "right" : "left");
  return Json::obj({{"tilt", dx * 0.03}, {"verdict", verdict}});
}

}  // namespace tolvar
