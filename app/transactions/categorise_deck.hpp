// The merchant deck: the transactions that need a category, one card per
// merchant (type + merchant key), each with a suggestion, asked about one at
// a time. Cards and the deck are plain values; choosing returns the next deck
// and the rows to categorise, which the caller applies as one change.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

// `options`: {merchants (aliases), merchantCategories (memory), categories
// (names or {name} objects; empty means any)}.
Json buildCategoryCards(const Json& transactions, const Json& options);
// The deck over the cards: each card with `left` (all its row ids) and no
// `chosen`; `index` 0.
Json startDeck(const Json& cards);
Json currentCard(const Json& deck);
bool deckFinished(const Json& deck);
// Lower-case, no digits, no month names, single spaces.
std::string simplifiedName(std::string_view name);
Json deckSuggestion(const Json& deck);

struct DeckChoice {
  Json deck;
  Json ids = Json::array();  // the rows to set to the category
  bool teach = false;        // the merchant memory learns the choice
  std::string key;           // the card's merchant key
};
// `scope`: "all" (default) or "one".
DeckChoice chooseCategory(const Json& deck, std::string_view category, std::string_view scope = "all");
Json deckChoiceJson(const DeckChoice& c);
Json skipCard(const Json& deck);
Json backCard(const Json& deck);
struct DeckTally {
  size_t cards = 0;
  size_t rows = 0;
};
DeckTally deckTally(const Json& deck);

// Everything the deck's window shows. `state` gives the categories, the
// accounts and the memory; `scope` the "Apply to" choice; `touch` the legend.
Json merchantDeckView(const Json& deck, const Json& state, std::string_view scope, bool touch);

// What a key press does in a deck: {action: "back" | "skip" | "accept" |
// "choose" | "apply" | null, index}. `event`: {key, editable, metaKey,
// ctrlKey, altKey}; `kind` "merchant", "profile" or "account"; `choices`
// the number of choice buttons.
Json deckKeyAction(const Json& event, std::string_view kind, bool finished, size_t choices);
// While a card is dragged: {tilt (degrees), verdict: "left" | "right" | null}.
Json dragVerdict(double dx, double dy);

}  // namespace tolvar
