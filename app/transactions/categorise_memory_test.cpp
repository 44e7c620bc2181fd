// The merchant memory: refunds, type guesses, which rows need a category,
// and the categories the memory puts on new rows.
#include <gtest/gtest.h>

#include <set>

#include "transactions/categorise_memory.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/ledger_columns.hpp"

namespace tolvar {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

// Each entry stands for one outcome: "woolworths" is a user choice that applies, "bunnings" has a
// category but was not set by the user, "amazon" was set by the user without a category, and
// "vanguard" holds a user category that expenses take but refunds do not. Changing an entry shifts
// the expectations of several tests below.
const Json kMemory = J(R"({
  "woolworths": {"category": "Groceries", "name": null, "by": "user"},
  "bunnings": {"category": "Shopping", "name": "Bunnings Warehouse", "by": "import"},
  "amazon": {"category": "", "name": null, "by": "user"},
  "vanguard": {"category": "Investments", "name": null, "by": "user"}
})");

TEST(Refunds, WordsAndRememberedSpending) {
  // Columns: the description, whether it looks like a refund, and the category remembered for that
  // refund, with nullptr for none. The first two columns can disagree: refund words alone make a
  // refund, even when the memory knows no category for it.
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"REFUND WOOLWORTHS", true, nullptr},  // the key is "refund woolworths"
      {"Woolworths 1234", true, "Groceries"},  // remembered spending category
      {"Chargeback KMART", true, nullptr},
      {"CHARGE BACK kmart", true, nullptr},
      {"Reversal of fee", true, nullptr},
      {"REFUNDABLE DEPOSIT", false, nullptr},  // not the whole word
      {"BUNNINGS 123", false, nullptr},        // not set by the user
      {"AMAZON MKTPLC", false, nullptr},       // no category
      {"VANGUARD", false, nullptr},            // not a spending category
      {"ACME PAYROLL", false, nullptr},
  };
  for (const auto& [description, refund, remembered] : cases) {
    EXPECT_EQ(looksLikeRefund(description, kMemory), refund) << description;
    // Both sides fold "none" to an empty text, since a std::string must not be compared with a
    // null pointer. The check therefore cannot tell a missing category from an empty one.
    EXPECT_EQ(rememberedRefundCategory(description, kMemory).value_or(""), remembered ? remembered : "")
        << description;
  }
  // Refund words go wherever they stand and in any case, along with the spaces they leave: the
  // three spaces here vanish, and the next line loses two words from the end without a trailing
  // space.
  EXPECT_EQ(stripRefundWords("Refund   Woolworths"), "Woolworths");
  EXPECT_EQ(stripRefundWords("KMART chargeback REVERSED"), "KMART");
  EXPECT_EQ(stripRefundWords("Refund"), "Refund");  // nothing would be left
  EXPECT_EQ(stripRefundWords("Refunder Co"), "Refunder Co");
}

TEST(TypeGuesses, InAndOut) {
  EXPECT_EQ(guessInType("REFUND WOOLWORTHS", kMemory), "received");
  // No refund word and no remembered merchant here; the transfer wording alone makes the money
  // "received" rather than "income".
  EXPECT_EQ(guessInType("Transfer from J Smith", kMemory), "received");
  EXPECT_EQ(guessInType("ACME SALARY", kMemory), "income");
  EXPECT_EQ(guessInType("Transfer salary ACME", kMemory), "income");  // pay is earned even by transfer
  EXPECT_EQ(guessOutType("Transfer to savings"), "sent");
  // "tfr" is one of the whole words hasTransferWords accepts, but "rent" is on the list that makes
  // readsAsTransfer answer false. Rent paid by transfer is expected to stay an expense, while the
  // savings transfer above is "sent".
  EXPECT_EQ(guessOutType("TFR rent"), "expense");
  EXPECT_EQ(guessOutType("COLES 123"), "expense");
}

TEST(NeedsCategory, WhichRowsAreAsked) {
  struct Case {
    const char* tx;
    bool needs;
  };
  // The first five rows vary only the category and its source: "auto" and "keyword" are asked
  // again, "user" and "merchant" are settled. The later rows vary the key, the pair id and the
  // type. "PTY LTD" consists of filler words only, so its key is empty and there is no merchant to
  // ask about.
  const Case cases[] = {
      {R"({"type":"expense","description":"COLES 1","category":""})", true},
      {R"({"type":"expense","description":"COLES 1","category":"Groceries","categorySource":"auto"})", true},
      {R"({"type":"expense","description":"COLES 1","category":"Groceries","categorySource":"keyword"})", true},
      {R"({"type":"expense","description":"COLES 1","category":"Groceries","categorySource":"user"})", false},
      {R"({"type":"expense","description":"COLES 1","category":"Groceries","categorySource":"merchant"})", false},
      {R"({"type":"expense","description":"1234 5678","category":""})", true},  // the key is "1234"
      {R"({"type":"expense","description":"PTY LTD","category":""})", false},   // no key at all
      {R"({"type":"expense","description":"COLES","category":"","transferPairId":"p1"})", false},
      {R"({"type":"received","description":"REFUND WOOLWORTHS","category":""})", true},
      {R"({"type":"received","description":"MONEY FROM MUM","category":""})", false},
      {R"({"type":"income","description":"COLES","category":""})", false},
      {R"({"type":"sent","description":"COLES","category":""})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(needsCategory(J(c.tx), kMemory), c.needs) << c.tx;

  // Traced through the key rules: "COLES 1" and "COLES 2" both become "coles", because a whole
  // number that does not open the text is dropped. "refund coles" is a key of its own and appears
  // under two types. ALDI was settled by the user, which leaves four rows and three pairs of type
  // and key.
  const Json list = J(R"([
    {"type":"expense","description":"COLES 1","category":""},
    {"type":"expense","description":"COLES 2","category":""},
    {"type":"received","description":"REFUND COLES","category":""},
    {"type":"expense","description":"REFUND COLES","category":""},
    {"type":"expense","description":"ALDI","category":"Groceries","categorySource":"user"}
  ])");
  const auto count = uncategorisedCount(list, kMemory);
  EXPECT_EQ(count.rows, 4u);
  EXPECT_EQ(count.merchants, 3u);  // coles, and "refund coles" once per type
}

TEST(Memory, SetTeachApply) {
  // Rows a, b, c and e all have the key "woolworths", so their different outcomes come from the
  // type and the existing category source, not from the merchant.
  const Json txs = J(R"([
    {"id":"a","type":"expense","description":"WOOLWORTHS 1","category":""},
    {"id":"b","type":"expense","description":"WOOLWORTHS 2","category":"Shopping","categorySource":"user"},
    {"id":"c","type":"received","description":"WOOLWORTHS 3","category":""},
    {"id":"d","type":"expense","description":"BUNNINGS","category":""},
    {"id":"e","type":"income","description":"WOOLWORTHS","category":""},
    {"id":"f","type":"expense","description":"VANGUARD","category":"Investments","categorySource":"auto"}
  ])");
  // An empty list of category names sets no limit: Groceries is applied here, although the list
  // does not hold it.
  const Json applied = applyMerchantMemory(txs, kMemory, Json::array());
  EXPECT_EQ(applied[0]["category"].asString(), "Groceries");
  EXPECT_EQ(applied[0]["categorySource"].asString(), "merchant");
  EXPECT_TRUE(applied[1].same(txs[1]));  // the user's own choice stays
  EXPECT_EQ(applied[2]["category"].asString(), "Groceries");  // a refund of groceries
  EXPECT_TRUE(applied[3].same(txs[3]));  // an imported entry is not the user's
  // Income is left alone even though its key has a user entry in the memory.
  EXPECT_TRUE(applied[4].same(txs[4]));
  // The category was already Investments, so only the source moves from "auto" to "merchant".
  // needsCategory asks about the first and not about the second.
  EXPECT_EQ(applied[5]["categorySource"].asString(), "merchant");  // an expense takes any user entry
  // Only into categories the user has.
  const Json limited = applyMerchantMemory(txs, kMemory, Json::arr({"Shopping", "Investments"}));
  // Groceries is missing from the given names, so row a stays without a category instead of
  // gaining one the user does not have.
  EXPECT_TRUE(limited[0].same(txs[0]));
  EXPECT_EQ(limited[5]["category"].asString(), "Investments");
  EXPECT_TRUE(applyMerchantMemory(txs, Json::object(), Json::array()).same(txs));

  // Rows are picked by id, not by merchant: row b shares the key of row a but is not listed, so it
  // keeps the user's Shopping.
  const Json set = setCategory(txs, Json::arr({"a", "d"}), "Groceries");
  EXPECT_EQ(set[3]["category"].asString(), "Groceries");
  EXPECT_TRUE(set[1].same(txs[1]));
  // Repeating the call finds both rows already carrying this category and source, so nothing
  // changes.
  EXPECT_TRUE(setCategory(set, Json::arr({"a", "d"}), "Groceries").same(set));

  // The category was already Shopping; what teaching changes is "by", from "import" to "user".
  // That makes the entry one that may be applied, and its name is kept.
  const Json taught = teachMerchant(kMemory, "bunnings", "Shopping");
  EXPECT_EQ(taught["bunnings"].dump(), R"({"category":"Shopping","name":"Bunnings Warehouse","by":"user"})");
  EXPECT_TRUE(teachMerchant(taught, "bunnings", "Shopping").same(taught));
  // A null memory works as an empty one, and a key without an earlier entry gets a null name.
  EXPECT_EQ(teachMerchant(Json(), "kmart", "Shopping").dump(),
            R"({"kmart":{"category":"Shopping","name":null,"by":"user"}})");
}

TEST(Aliases, FirstContainedRawTextInStoredOrder) {
  const Json aliases = J(R"({"WOOLWORTHS": "Woolies", "woolworths metro": "Metro", "SQ *": "Square"})");
  // Both "WOOLWORTHS" and "woolworths metro" are contained in this description. The earlier one
  // wins although the later one is longer, so the stored order carries meaning.
  EXPECT_EQ(displayName(aliases, "woolworths metro 12"), "Woolies");
  // The star is an ordinary character that has to appear in the description, not a wildcard.
  EXPECT_EQ(displayName(aliases, "SQ *CAFE"), "Square");
  EXPECT_EQ(displayName(aliases, "Coles"), "Coles");
  EXPECT_EQ(displayName(Json(), "Coles"), "Coles");

  // Edited in Settings: trimmed, both required, a raw text present keeps its place.
  Json edited = withMerchantAlias(aliases, "  woolworths metro ", " Metro Store ");
  // The dump also pins the order of the members: moving an edited alias to the end could change
  // which alias wins in displayName.
  EXPECT_EQ(edited.dump(), R"({"WOOLWORTHS":"Woolies","woolworths metro":"Metro Store","SQ *":"Square"})");
  EXPECT_TRUE(withMerchantAlias(aliases, "  ", "X").same(aliases));
  EXPECT_TRUE(withMerchantAlias(aliases, "KMART", " ").same(aliases));
  EXPECT_TRUE(withMerchantAlias(aliases, "SQ *", "Square").same(aliases));
  EXPECT_EQ(withMerchantAlias(Json(), "KMART", "Kmart").dump(), R"({"KMART":"Kmart"})");
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

// The counts read columns kept per chunk of the list: a changed record, a
// longer list sharing the chunks, and emptied key caches all count afresh.
TEST(NeedsCategory, CountsFollowChangesThroughTheKeptColumns) {
  // Every third row is received with one of 7 refund keys, the others are expenses with one of 5
  // keys, which gives 12 merchants over 150 rows. The trailing letter matters: "3X" stays in the
  // key, whereas a bare "3" would be dropped and leave just "shop" and "refund shop".
  JsonArray rows;
  for (int i = 0; i < 150; ++i)
    rows.push_back(Json::obj({{"id", "t" + std::to_string(i)},
                              {"type", i % 3 == 0 ? "received" : "expense"},
                              {"description", i % 3 == 0 ? "REFUND SHOP " + std::to_string(i % 7) + "X"
                                                         : "SHOP " + std::to_string(i % 5) + "A"},
                              {"category", ""}}));
  const Json list = Json::array(std::move(rows));
  auto count = [&](const Json& l) {
    const auto c = uncategorisedCount(l, Json::object());
    return std::to_string(c.merchants) + "/" + std::to_string(c.rows);
  };
  // Each count against the rule applied row by row.
  auto byRule = [&](const Json& l) {
    // Type and key are joined into one text, so the same key under two types counts twice, as in
    // UncategorisedCount.
    std::set<std::string> pairs;
    size_t n = 0;
    for (const Json& tx : l.items())
      if (needsCategory(tx, Json::object())) {
        ++n;
        pairs.insert(tx["type"].asString() + ":" + merchantKey(tx["description"].asString()));
      }
    return std::to_string(pairs.size()) + "/" + std::to_string(n);
  };
  EXPECT_EQ(count(list), byRule(list));
  EXPECT_EQ(count(list), "12/150");
  // One row categorised by the user: one row fewer, same merchants.
  const Json changed = list.withItem(1, list[1].with("category", Json("Shopping")).with("categorySource", Json("user")));
  // Row 1 is "SHOP 1A", a description that other expense rows such as row 11 share, so its
  // merchant is still counted.
  EXPECT_EQ(count(changed), "12/149");
  // A longer list sharing the first chunks.
  const Json longer = changed.appended({Json::obj({{"id", "n"}, {"type", "expense"}, {"description", "NEW PLACE"}})});
  // The added row has no category member at all, which counts like an empty one: 149 + 1 rows, and
  // "new place" is the thirteenth merchant.
  EXPECT_EQ(count(longer), "13/150");
  EXPECT_EQ(count(longer), byRule(longer));
  // Emptying the caches drops the key entries and raises the epoch, so entry indexes obtained
  // earlier are no longer valid. The next count must not rely on them.
  clearMerchantCaches();
  EXPECT_EQ(count(longer), "13/150");
  // The first list still has its own numbers: neither the changed row nor the appended one reached
  // it.
  EXPECT_EQ(count(list), "12/150");
}

// The count read from the ledger columns agrees with the count read from
// the records, on lists with every kind of row the rule tells apart, and
// after a change rebuilds one chunk's columns.
TEST(NeedsCategory, LedgerColumnsCountAsTheRecordsDo) {
  const char* types[] = {"expense", "received", "income", "sent", "transfer", "Expense", ""};
  // "PTY LTD 12" and the empty text both give an empty key. The accented name leaves the ASCII
  // path of the key code and goes through full lower-casing, where its accented letters turn into
  // separators.
  const char* descriptions[] = {"WOOLWORTHS 1234 BONDI", "Refund WOOLWORTHS", "woolworths metro",
                                "PTY LTD 12",           "CAF\u00c9 \u00dcNI 7",     "AMAZON MKTPLC",
                                "refund amazon",        "VANGUARD",              "Chargeback KMART 9",
                                "",                     "Money from Mum"};
  const char* categories[] = {"", "Groceries", "Transfer"};
  const char* sources[] = {"auto", "keyword", "ai", "user", "merchant", ""};
  JsonArray rows;
  // The divided terms shift each cycle by one, so types and descriptions do not stay in a fixed
  // pairing: rows 0 and 7 would otherwise share a type, but get "expense" and "received".
  for (int i = 0; i < 700; ++i) {
    JsonMembers m{{"id", Json("t" + std::to_string(i))},
                  {"type", Json(types[(i + i / 7) % 7])},
                  {"description", i % 53 == 5 ? Json(12) : Json(descriptions[(i * 5 + i / 11) % 11])}};
    // Every fourth row lacks the member entirely, which is a different input from an empty
    // category; the source is left out of every fifth row in the same way.
    if (i % 4) m.emplace_back("category", Json(categories[(i / 4) % 3]));
    if (i % 5) m.emplace_back("categorySource", i % 31 == 2 ? Json(true) : Json(sources[(i / 5) % 6]));
    // Row 13 gets "tp_13" while row 26 gets an empty pair id, so absent, empty and filled ids all
    // occur.
    if (i % 13 == 0) m.emplace_back("transferPairId", Json(i % 26 ? "tp_" + std::to_string(i) : std::string()));
    rows.push_back(Json::object(std::move(m)));
  }
  // An element that is no object must not upset either way of counting.
  rows.push_back(Json("not a record"));
  const Json list = Json::array(std::move(rows));
  const Json changed = list.withItem(70, list[70].with("description", Json("NEW SHOP 1")).with("category", Json("")));
  for (const Json& memory : {kMemory, Json::object(), Json()})
    for (const Json& l : {list, changed}) {
      const auto byRecords = uncategorisedCount(l, memory);
      const auto byColumns = uncategorisedCount(*ledgerColumns(l), memory);
      EXPECT_EQ(byColumns.rows, byRecords.rows) << memory.dump();
      EXPECT_EQ(byColumns.merchants, byRecords.merchants) << memory.dump();
      // Guards against a hollow pass: two counts of zero would agree as well.
      EXPECT_GT(byRecords.rows, 0u);
    }
}

}  // namespace
}  // namespace tolvar
