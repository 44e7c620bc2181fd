// The merchant deck: cards from the rows that need a category, their
// suggestions and names, and choices with each scope, skip and back.
#include <gtest/gtest.h>

#include "transactions/categorise_deck.hpp"

namespace tolvar {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

// Transport is listed so that the remembered category of the unknown place can be suggested; the
// last case of the first test swaps in a list without it and expects no suggestion.
const Json kCategories = Json::arr({"Groceries", "Food & Drink", "Shopping", "Transport", "Fuel", "Savings"});

// Row i gets the id description + i and the day 1 + i % 9, which stays a single digit so the date
// keeps its form. Up to nine rows the last one is therefore the newest: rows(5, "COLES") ends with
// COLES4 on 2024-05-05. The category is empty, so expense rows need one as they stand.
Json rows(int n, const char* description, const char* type = "expense", double amount = 10) {
  JsonArray out;
  for (int i = 0; i < n; ++i)
    out.push_back(Json::obj({{"id", std::string(description) + std::to_string(i)},
                             {"type", type},
                             {"date", "2024-05-0" + std::to_string(1 + i % 9)},
                             {"amount", amount},
                             {"description", description},
                             {"category", ""}}));
  return Json::array(std::move(out));
}

// Ids stay distinct only while each list has its own description, since rows() numbers every list
// from 0.
Json concat(std::initializer_list<Json> lists) {
  JsonArray out;
  for (const Json& l : lists)
    for (const Json& t : l.items()) out.push_back(t);
  return Json::array(std::move(out));
}

// The defaults leave memory and aliases empty, so a test that passes neither gets no suggestion
// from memory and no alias names.
Json options(const Json& memory = Json::object(), const Json& aliases = Json::object()) {
  return Json::obj({{"merchants", aliases}, {"merchantCategories", memory}, {"categories", kCategories}});
}

TEST(CategoryCards, GroupingOrderNamesAndSuggestions) {
  Json txs = concat({rows(2, "ZED SHOP"), rows(5, "COLES 12"), rows(2, "KMART", "expense", 30),
                     rows(1, "REFUND ZEDCO", "received"), rows(1, "UNKNOWN PLACE")});
  // One Zed row already carries an importer's category: the guess.
  txs = txs.withItem(0, txs[0].with("category", Json("Shopping")).with("categorySource", Json("auto")));
  const Json memory = J(R"({"unknown place": {"category": "Transport", "name": "The Place", "by": "user"}})");
  const Json cards = buildCategoryCards(txs, options(memory, J(R"({"kmart": "K-Mart"})")));
  ASSERT_EQ(cards.size(), 5u);
  // More rows first, then the larger total, then the name.
  EXPECT_EQ(cards[0]["id"].asString(), "expense:coles");
  EXPECT_EQ(cards[1]["id"].asString(), "expense:kmart");
  EXPECT_EQ(cards[2]["id"].asString(), "expense:zed shop");
  EXPECT_EQ(cards[0]["name"].asString(), "Coles");  // the brand
  EXPECT_EQ(cards[0]["suggestion"].dump(), R"({"category":"Groceries","from":"list"})");
  EXPECT_EQ(cards[0]["total"].asNumber(), 50);
  EXPECT_EQ(cards[0]["rows"][0]["date"].asString(), "2024-05-05");  // newest first
  EXPECT_EQ(cards[1]["name"].asString(), "K-Mart");                  // the alias under the key
  EXPECT_EQ(cards[2]["name"].asString(), "ZED SHOP");                // the most common description
  EXPECT_EQ(cards[2]["suggestion"].dump(), R"({"category":"Shopping","from":"guess"})");
  // The refund and the unknown place tie at one row and a total of 10, so they are looked up by
  // what they hold and not by position.
  const Json* refund = nullptr;
  const Json* place = nullptr;
  for (const Json& c : cards.items()) {
    if (c["refund"].asBool()) refund = &c;
    if (c["key"].asString() == "unknown place") place = &c;
  }
  ASSERT_TRUE(refund && place);
  EXPECT_EQ((*refund)["name"].asString(), "ZEDCO");  // refund words stripped
  EXPECT_EQ((*place)["name"].asString(), "The Place");
  EXPECT_EQ((*place)["suggestion"].dump(), R"({"category":"Transport","from":"remembered"})");

  // A remembered category the user no longer has is not suggested.
  const Json gone = buildCategoryCards(rows(1, "UNKNOWN PLACE"),
                                       Json::obj({{"merchantCategories", memory}, {"categories", Json::arr({"Shopping"})}}));
  EXPECT_TRUE(gone[0]["suggestion"].isNull());
}

TEST(MerchantDeck, ChoicesWithEachScopeAndBack) {
  const Json txs = concat({rows(5, "COLES"), rows(1, "KMART")});
  Json deck = startDeck(buildCategoryCards(txs, options()));
  ASSERT_EQ(deck["cards"].size(), 2u);
  EXPECT_EQ(deck["cards"][0]["left"].size(), 5u);

  // Just the first: one row, the card stays, nothing is taught.
  DeckChoice one = chooseCategory(deck, "Groceries", "one");
  // Ids are the description plus the row number, so COLES4 is the fifth row, dated 2024-05-05.
  EXPECT_EQ(one.ids.dump(), R"(["COLES4"])");  // the newest
  EXPECT_FALSE(one.teach);
  EXPECT_EQ(one.deck["index"].asNumber(), 0);
  EXPECT_EQ(one.deck["cards"][0]["left"].size(), 4u);
  // The row counts at once, although its card still has four rows left and the index has not
  // moved.
  EXPECT_EQ(deckTally(one.deck).rows, 1u);

  // All of the rest: the card is done and the memory learns.
  DeckChoice all = chooseCategory(one.deck, "Groceries");
  // Four and not five: the row set by the "one" choice has already gone from `left`.
  EXPECT_EQ(all.ids.size(), 4u);
  EXPECT_TRUE(all.teach);
  EXPECT_EQ(all.key, "coles");
  EXPECT_EQ(all.deck["index"].asNumber(), 1);

  // Back to the finished card and change it: every row, taught again.
  Json back = backCard(all.deck);
  EXPECT_EQ(back["index"].asNumber(), 0);
  // The scope "one" has no effect on a card that already has a choice: all five rows come back,
  // including the one set first, so the card can't end up split between two categories.
  DeckChoice again = chooseCategory(back, "Food & Drink", "one");
  EXPECT_EQ(again.ids.size(), 5u);
  EXPECT_TRUE(again.teach);
  EXPECT_EQ(again.deck["cards"][0]["chosen"].asString(), "Food & Drink");

  // Nothing without a category or past the end; skip and back stop at the ends.
  EXPECT_TRUE(chooseCategory(again.deck, "").ids.empty());
  // The deck has two cards, so two skips reach the end even from index 0.
  Json end = skipCard(skipCard(again.deck));
  EXPECT_TRUE(deckFinished(end));
  EXPECT_TRUE(skipCard(end).same(end));
  EXPECT_TRUE(chooseCategory(end, "Groceries").ids.empty());
  EXPECT_TRUE(backCard(deck).same(deck));
  const DeckTally t = deckTally(end);
  // Kmart was only skipped and adds nothing. Coles was set in steps of 1, 4 and 5 rows, yet counts
  // as 5 and not 10, because a repeated choice replaces the earlier one.
  EXPECT_EQ(t.cards, 1u);
  EXPECT_EQ(t.rows, 5u);
}

TEST(MerchantDeck, SuggestionFromAnEarlierCardWithTheSameSimplifiedName) {
  EXPECT_EQ(simplifiedName("Netflix  June 2024"), "netflix");
  EXPECT_EQ(simplifiedName("MAYFAIR 12 may"), "mayfair");
  EXPECT_EQ(simplifiedName("2024"), "");
  // The two gym descriptions have different merchant keys, hence two cards, but both simplify to
  // "acme gym". The amount of 5 puts the "2024" card last, behind the February one with the same
  // row count and a total of 10.
  const Json txs = concat({rows(2, "ACME GYM JAN"), rows(1, "ACME GYM FEB"), rows(1, "2024", "expense", 5)});
  Json deck = startDeck(buildCategoryCards(txs, options()));
  ASSERT_EQ(deck["cards"][1]["key"].asString(), "acme gym feb");
  // Choosing moves on to the February card, so the suggestion read next is for that card and comes
  // from the January choice.
  DeckChoice c = chooseCategory(deck, "Shopping");
  EXPECT_EQ(deckSuggestion(c.deck).dump(), R"({"category":"Shopping","from":"deck"})");
  // An empty simplified name keeps the card's own suggestion.
  Json last = skipCard(c.deck);
  EXPECT_TRUE(deckSuggestion(last).isNull());
}

TEST(MerchantDeck, ViewTexts) {
  const Json state = J(R"({"accounts":[{"id":"a1","name":"Everyday"}]})");
  Json txs = concat({rows(4, "COLES"), rows(1, "REFUND KMART", "received", 12.5)});
  txs = txs.withItem(0, txs[0].with("account", Json("a1")));
  Json deck = startDeck(buildCategoryCards(txs, options()));
  Json v = merchantDeckView(deck, state, "all", false);
  EXPECT_EQ(v["heading"].asString(), "1 of 2 merchants");
  EXPECT_TRUE(v["tally"].isNull());
  // 4 × $10.00. Three of the rows are shown and the fourth is left to the "more" text.
  EXPECT_EQ(v["card"]["countLine"].asString(), "4 transactions · $40.00");
  EXPECT_EQ(v["card"]["rows"].size(), 3u);
  EXPECT_EQ(v["card"]["more"].asString(), "and 1 more");
  // The minus is the character U+2212 and not the ASCII hyphen, so a comparison with "-$10.00"
  // would fail.
  EXPECT_EQ(v["card"]["rows"][0]["amount"].asString(), "\u2212$10.00");
  EXPECT_EQ(v["card"]["hint"].asString(), "Looks like Groceries · from its name");
  EXPECT_EQ(v["card"]["applyTo"]["all"].asString(), "All 4");
  // Shortcut keys count from 1 while the list counts from 0, which is why the key "3" answers
  // index 2 in the Keys test.
  EXPECT_EQ(v["card"]["categories"][0]["key"].asString(), "1");
  DeckChoice c = chooseCategory(deck, "Groceries");
  v = merchantDeckView(c.deck, state, "all", true);
  EXPECT_EQ(v["tally"].asString(), "4 transactions categorised");
  EXPECT_EQ(v["card"]["title"].asString(), "Refund from Kmart, which category was the purchase?");
  EXPECT_EQ(v["card"]["rows"][0]["amount"].asString(), "+$12.50");
  EXPECT_EQ(v["legend"].asString(), "Swipe the card: right accepts the suggestion, left skips.");
  for (const Json& b : v["card"]["categories"].items()) EXPECT_NE(b["name"].asString(), "Savings");  // not for a refund
  // Skipping the refund ends the deck with only Coles chosen, so the end screen counts one
  // merchant, not two.
  v = merchantDeckView(skipCard(c.deck), state, "all", false);
  EXPECT_EQ(v["end"]["title"].asString(), "1 merchant sorted");
  EXPECT_EQ(v["end"]["mark"].asString(), "\u2713");
  EXPECT_EQ(v["closeToast"].asString(), "4 transactions categorised.");
  // A deck that never had cards gets its own heading and title, apart from those of a deck worked
  // through to its end.
  v = merchantDeckView(startDeck(Json::array()), state, "all", false);
  EXPECT_EQ(v["heading"].asString(), "Nothing to categorise");
  EXPECT_EQ(v["end"]["title"].asString(), "Every transaction has a category");
}

TEST(MerchantDeck, Keys) {
  auto action = [](const char* key, const char* kind = "merchant", bool finished = false, size_t choices = 12) {
    return deckKeyAction(Json::obj({{"key", key}}), kind, finished, choices).dump();
  };
  EXPECT_EQ(action("ArrowLeft"), R"({"action":"back"})");
  EXPECT_EQ(action("Backspace"), R"({"action":"back"})");
  EXPECT_EQ(action("s"), R"({"action":"skip"})");
  // The right arrow skips, whereas a swipe to the right accepts; the two inputs do not mirror each
  // other.
  EXPECT_EQ(action("ArrowRight"), R"({"action":"skip"})");
  EXPECT_EQ(action("Enter"), R"({"action":"accept"})");
  EXPECT_EQ(action("3"), R"({"action":"choose","index":2})");
  // Key "4" would be index 3, past the last of three choices, so nothing happens.
  EXPECT_EQ(action("4", "profile", false, 3), R"({"action":null})");
  // Escape applies in a profile deck but does nothing in a merchant deck.
  EXPECT_EQ(action("Escape", "profile"), R"({"action":"apply"})");
  EXPECT_EQ(action("Escape"), R"({"action":null})");
  EXPECT_EQ(action("Enter", "merchant", true), R"({"action":null})");
  // A digit typed into an editable field is text and must not choose a category; likewise a letter
  // held with Ctrl is left alone.
  EXPECT_EQ(deckKeyAction(Json::obj({{"key", "1"}, {"editable", true}}), "merchant", false, 9).dump(),
            R"({"action":null})");
  EXPECT_EQ(deckKeyAction(Json::obj({{"key", "s"}, {"ctrlKey", true}}), "merchant", false, 9).dump(),
            R"({"action":null})");
  // The tilt is 0.03 degrees per unit of dx: 13 gives 0.39 and -12 gives -0.36. A distance of 12
  // is still too short for a verdict, while 13 is enough.
  EXPECT_EQ(dragVerdict(13, 2).dump(), R"({"tilt":0.39,"verdict":"right"})");
  EXPECT_EQ(dragVerdict(-12, 0).dump(), R"({"tilt":-0.36,"verdict":null})");
}

}  // namespace
}  // namespace tolvar
