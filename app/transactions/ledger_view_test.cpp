/*
 * Holds the ledger's search, order and view model against known answers, and in the larger cases
 * against a slower reading that applies the record rules one transaction at a time. Small helpers
 * build JSON text, wrap it in a document with two accounts and make a query for a fixed today, so
 * results do not depend on the clock. Random cases use fixed seeds and repeat exactly. The view
 * keeps caches between calls, so tests of a cold result drop them first. Positions in the view's
 * items count month headings as well as rows.
 */
#include "transactions/ledger_view.hpp"

#include <gtest/gtest.h>

#include <random>

#include "planning/money.hpp"
#include "transactions/ledger_links.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

// Splices its arguments into JSON text unescaped, so a quote or backslash in one of them would
// break the parse. `extra` is a run of further members without a leading comma; when it is empty
// the comma is left out too.
Json tx(std::string id, std::string date, std::string type, double amount, std::string desc, std::string extra = "") {
  return J(R"({"id":")" + id + R"(","date":")" + date + R"(","type":")" + type + R"(","amount":)" +
           jsNumberToString(amount) + R"(,"description":")" + desc + R"(","account":"a1")" +
           (extra.empty() ? "" : "," + extra) + "}");
}

// ---- Search ------------------------------------------------------------------

struct SearchCase {
  // The text as typed into the search box, with any blanks, dollar sign, comma or minus still in
  // it.
  const char* query;
  double amount;
  const char* description;
  bool matches;
};

class Search : public ::testing::TestWithParam<SearchCase> {};

// The record's notes and category are the same in each case, so "sam" can match only through the
// notes and "food" only through the category. "woolies" appears nowhere in the record and has to
// come from the alias.
TEST_P(Search, MatchesTextAliasAndAmounts) {
  const auto& c = GetParam();
  const Json aliases = J(R"({"WOOLWORTHS 1234": "Woolies"})");
  const Json t = tx("x", "2024-08-01", "expense", c.amount, c.description, R"("notes":"lunch with Sam","category":"Food & Drink")");
  EXPECT_EQ(SearchMatcher(c.query, aliases).matches(t), c.matches) << c.query << " / " << c.amount;
}

// A blank query matches any record. A typed amount matches by its written digits: 12.5 takes in
// 12.59 but not 12.6, and 12 takes in 12.99 but not 13 or 112. Dollar sign, thousands comma and
// minus do not count, so -45.00 finds 45, while 45.001 asks for more than cents and finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Ledger, Search,
    ::testing::Values(SearchCase{"", 5, "Anything", true}, SearchCase{"  ", 5, "Anything", true},
                      SearchCase{"CAFE", 5, "Corner cafe", true}, SearchCase{"sam", 5, "Corner cafe", true},
                      SearchCase{"food", 5, "Corner cafe", true}, SearchCase{"woolies", 5, "WOOLWORTHS 1234 SYDNEY", true},
                      SearchCase{"woolies", 5, "Coles", false}, SearchCase{"12.5", 12.5, "x", true},
                      SearchCase{"12.5", 12.59, "x", true}, SearchCase{"12.5", 12.6, "x", false},
                      SearchCase{"12.5", 112.5, "x", false}, SearchCase{"12", 12.99, "x", true},
                      SearchCase{"12", 12, "x", true}, SearchCase{"12", 112, "x", false},
                      SearchCase{"12", 13, "x", false}, SearchCase{"$1,200", 1200.99, "x", true},
                      SearchCase{"$1,200", 1201, "x", false}, SearchCase{"$1,234", 1234.5, "x", true},
                      SearchCase{"-45.00", 45, "x", true}, SearchCase{"45.001", 45, "x", false},
                      SearchCase{"12.", 12.3, "x", true}));

// A text holds the query exactly when std::string_view::find finds it, for
// texts and queries over a few letters (so that near matches abound) at
// every length around eight bytes, with bytes beyond ASCII among them.
TEST(Ledger, SearchTextsHoldTheQueryWhereFindFindsIt) {
  // The raw generator with a fixed seed gives the same numbers on each platform, so a failing
  // round can be repeated.
  std::mt19937 rng(5);
  // "a" is listed twice to make repeated letters, and so near matches, more common. The fourth
  // entry is one letter of two bytes in UTF-8.
  const std::string letters[] = {"a", "b", "a", "\xc3\xa9", " "};
  // Adds whole letters until there are at least n bytes. A two-byte letter at the end can make the
  // result n + 1 bytes long, but no letter is cut in half.
  auto draw = [&](size_t n) {
    std::string s;
    while (s.size() < n) s += letters[rng() % 5];
    return s;
  };
  size_t found = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string text = draw(rng() % 40);
    // Queries run from 1 to 10 bytes, which puts lengths on both sides of an eight-byte step.
    const std::string query = draw(1 + rng() % 9);
    const SearchMatcher matcher(query, Json());
    if (matcher.query() != query) continue;  // trimmed: another query
    const bool want = text.find(query) != std::string::npos;
    found += want;
    // The letters are already lower case, so the texts can be passed as they are. NAN equals no
    // number, which leaves the texts as the only thing that can match.
    EXPECT_EQ(matcher.matchesTexts(text, "", "", "", NAN), want) << "[" << text << "] [" << query << "]";
    // The same text in the second place must give the same answer as in the first.
    EXPECT_EQ(matcher.matchesTexts("", text, "", "", NAN), want);
  }
  // Guards the test itself: if nearly all draws were misses, a matcher that always said no would
  // pass.
  EXPECT_GT(found, 500u);
}

// ---- Order --------------------------------------------------------------------

TEST(Ledger, SortsNewestDateThenNewestCreated) {
  // Ids carry their creation time in base 36 in the first 11 characters.
  const Json list = J(R"([{"id":"00000000001aa","date":"2024-01-02"},{"id":"00000000009zz","date":"2024-01-02"},
                         {"id":"bad","date":"2024-03-01"},{"id":"00000000005xx","date":"2023-12-31"}])");
  // The expected order uses both keys: "bad" comes first on its date alone, the two records of
  // 2024-01-02 are ordered by creation time, 9 before 1, and the oldest date comes last although
  // its id is newer than one of those two.
  const Json sorted = sortForLedger(list);
  EXPECT_EQ(sorted[0].get("id").asString(), "bad");
  EXPECT_EQ(sorted[1].get("id").asString(), "00000000009zz");
  EXPECT_EQ(sorted[2].get("id").asString(), "00000000001aa");
  EXPECT_EQ(sorted[3].get("id").asString(), "00000000005xx");
  // An id too short to carry a time reads as 0 and does not fail.
  EXPECT_EQ(idCreationTime("bad"), 0);
  EXPECT_EQ(idCreationTime("0000000000z"), 35);
  EXPECT_EQ(idCreationTime("0000000000Z"), 35);  // either case
  EXPECT_EQ(idCreationTime("00000000010-rest"), 36);  // only the first 11 count
  EXPECT_EQ(idCreationTime("0000000000-"), 0);  // a character outside base 36
  EXPECT_EQ(idCreationTime("-0000000001"), 0);
  // This is an odd number beyond 2^53, which a double cannot hold exactly, so the time has to be
  // worked out in integers.
  EXPECT_EQ(idCreationTime("zzzzzzzzzzz"), 131621703842267135);  // 36^11 - 1
  // Sorting a list that is already in order must hand back the identical value, so callers can
  // tell that nothing moved.
  const Json already = sortForLedger(sorted);
  EXPECT_TRUE(already.same(sorted));
}

// ---- The view model ----------------------------------------------------------------

Json doc(std::string transactions) {
  // `transactions` is spliced in as JSON text and must be a whole array. Account a1 has no type,
  // and a2 is a savings account, which the save and transfer cases rely on.
  return J(R"({"accounts":[{"id":"a1","name":"Everyday","color":"#123456"},{"id":"a2","name":"Goal","type":"save"}],
              "transactions":)" + transactions + "}");
}

// `to` is set far past the small lists used here, so the window cuts nothing off. The financial
// year is left at its default, which follows `today`; tests that want all dates set it to an empty
// string.
LedgerQuery queryAt(std::string today) {
  LedgerQuery q;
  q.today = std::move(today);
  q.to = 1000;
  return q;
}

// The view's search (texts lowered once per chunk, eight bytes a step)
// finds what the search rule finds record by record, for letters at every
// place of a long text, the bytes beside A and Z, and texts beyond ASCII.
TEST(Ledger, SearchFindsWhatTheRuleFinds) {
  // The characters @ [ ` { sit directly beside A, Z, a and z in ASCII, so a lowering step with a
  // range off by one would change them. SEVEN77 and EIGHT888 are seven and eight bytes long, one
  // just short of a full step and one exactly a step.
  const char* texts[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", "zebra@[WARD] and `{more}` text", "\u00c9COLE \u00c0B Mixed Case Tail",
                         "short", "SEVEN77", "EIGHT888", "x", ""};
  JsonArray list;
  // Numbers the records across both loops, so that each of the 8 x 3 combinations has its own id.
  int n = 0;
  for (const char* d : texts)
    for (const char* notes : {"", "Note ABOUT @Z", "\u00fcber NOTE"})
      list.push_back(J(R"({"id":"t)" + std::to_string(n++) + R"(","date":"2024-05-01","type":"expense","amount":5,"account":"a1","description":")" +
                       d + R"(","notes":")" + notes + R"("})"));
  const Json transactions = Json::array(std::move(list));
  const Json state = doc(transactions.dump());
  for (const char* query : {"a", "z", "@", "[", "{", "`", "abcdefghijklmnopqrstuvwxyz", "@[`{", "ward] and", "\u00e9cole",
                            "\u00e0b mixed case tail", "note about @z", "\u00fcber", "seven77", "eight888", "EIGHT8", "tail"}) {
    const std::string q = Json::parse(std::string("\"") + query + "\"").asString();
    const SearchMatcher matcher(q, Json());
    size_t want = 0;
    // The reference count: the matcher is asked about each record by itself, with no chunks or
    // caches involved.
    for (const Json& t : transactions.items()) want += matcher.matches(t);
    LedgerQuery lq = queryAt("2024-12-01");
    // The records are dated May 2024, which is the financial year before the one holding
    // 2024-12-01. Without all time the view would count none of them.
    lq.fy = "";
    lq.search = q;
    // Emptied for each query, so that no count can come from what an earlier query left behind.
    dropLedgerCaches();
    EXPECT_EQ(ledgerView(state, lq).get("count").asNumber(), static_cast<double>(want)) << q;
  }
}

// Rows drawn in windows, and the open row's place, follow sortForLedger's
// order (newest date, then the more recently created, then list order) on a
// list with many rows per date and creation times that tie or cannot be
// read, with and without a search, however the windows are asked for.
TEST(Ledger, DrawnRowsFollowTheLedgerOrderOnDatesWithManyRows) {
  std::mt19937 rng(11);
  const char* descriptions[] = {"Coffee", "COLES 12", "Rent", "coffee beans", "Pay"};
  JsonArray list;
  for (int i = 0; i < 300; ++i) {
    // Only 40 creation times and 12 dates are shared among 300 rows, so many rows tie on both and
    // fall back to list order.
    const int created = static_cast<int>(rng() % 40);
    // About one id in nine is like x17, too short to hold a creation time. The others are seven
    // zeros and four digits, the 11 characters that are read, followed by r and the row number to
    // keep the id unique.
    std::string id = rng() % 9 == 0 ? "x" + std::to_string(i) : "0000000" + std::to_string(1000 + created) + "r" + std::to_string(i);
    list.push_back(Json::obj({{"id", Json(id)},
                              {"date", Json("2024-0" + std::to_string(1 + rng() % 3) + "-1" + std::to_string(rng() % 4))},
                              {"type", Json("expense")},
                              {"amount", Json(1 + static_cast<double>(rng() % 50))},
                              {"description", Json(descriptions[rng() % 5])},
                              {"account", Json("a1")}}));
  }
  const Json transactions = Json::array(std::move(list));
  // "land" occurs in no description, so that search finds rows only through the alias of "rent".
  const Json state = doc(transactions.dump()).with("merchants", Json::obj({{"rent", Json("Landlord")}}));
  for (const char* search : {"", "co", "land"}) {
    SCOPED_TRACE(search);
    std::vector<std::string> want;
    const SearchMatcher matcher(search, state.get("merchants"));
    // The sorted list is kept in a variable because the loop below walks items that belong to it.
    const Json sorted = sortForLedger(transactions);
    for (const Json& t : sorted.items())
      if (matcher.matches(t)) want.push_back(recordText(t, "id"));
    // The middle entry of `want` is taken further down, which needs at least one row.
    ASSERT_FALSE(want.empty());
    // Leaves out the month headings, so that the rows can be compared with `want`, which has none.
    auto rowIds = [](const Json& items) {
      std::vector<std::string> ids;
      for (const Json& item : items.items())
        if (recordText(item, "kind") == "row") ids.push_back(recordText(item, "id"));
      return ids;
    };
    LedgerQuery q = queryAt("2024-12-01");
    q.fy = "";
    q.search = search;
    q.to = 2000;
    dropLedgerCaches();
    // The model is held by name because `whole` refers into it and is used until the end of the
    // loop body.
    const Json wholeModel = ledgerView(state, q);
    const Json& whole = wholeModel.get("items");
    EXPECT_EQ(rowIds(whole), want);
    // Windows from the far end first, then the start, on emptied caches.
    dropLedgerCaches();
    const size_t itemCount = whole.items().size();
    // Asking for the second half first means the rows ahead of the window have not been drawn when
    // its positions are needed.
    for (size_t from : {itemCount / 2, size_t{0}}) {
      q.from = from;
      // The extra one reaches the last item when the count is odd: with 303 items the far window
      // runs from 151 up to 303.
      q.to = from + itemCount / 2 + 1;
      const Json model = ledgerView(state, q);
      const Json& items = model.get("items");
      // Item k of a window must equal item from + k of the whole list in each member, month
      // headings included.
      for (size_t k = 0; k < items.items().size(); ++k)
        EXPECT_EQ(items[k].dump(), whole[from + k].dump()) << from + k;
    }
    // The open row, one of many on its date, at its place.
    dropLedgerCaches();
    q.from = 0;
    q.to = 2000;
    // A row from the middle has others before and after it, so a place guessed from its date alone
    // would be wrong.
    q.open = want[want.size() / 2];
    const Json openedModel = ledgerView(state, q);
    const Json& opened = openedModel.get("items");
    EXPECT_EQ(rowIds(opened), want);
    size_t at = 0;
    // The open row reports its position among all items, and that position must lead to the same
    // id in the list drawn without an open row.
    for (const Json& item : opened.items())
      if (item.get("open").isBool() && item.get("open").asBool()) at = static_cast<size_t>(item.get("item").asNumber());
    EXPECT_EQ(recordText(whole[at], "id"), q.open);
  }
}

TEST(Ledger, FilterOrderAndTheCountOutsideThePeriod) {
  const Json d = doc(R"([
    {"id":"1","date":"2024-08-03","type":"expense","amount":10,"description":"Coffee","account":"a1"},
    {"id":"2","date":"2023-08-03","type":"expense","amount":11,"description":"Coffee","account":"a1"},
    {"id":"3","date":"2022-08-03","type":"expense","amount":12,"description":"Coffee beans","account":"a1"},
    {"id":"4","date":"2024-08-04","type":"income","amount":100,"description":"Pay","account":"a1"}])");
  LedgerQuery q = queryAt("2024-09-01");
  q.search = "coffee";
  Json m = ledgerView(d, q);
  // The year runs from July to June, so only the record of 2024-08-03 falls in FY 2024-25. The
  // other two coffee records are what the line about matches outside counts.
  EXPECT_EQ(m.get("count").asNumber(), 1);
  EXPECT_EQ(m.get("outside").get("text").asString(), "2 more outside FY 2024-25");
  EXPECT_EQ(m.get("outside").get("action").asString(), "Search all time");
  EXPECT_EQ(m.get("subtitle").asString(), "FY 2024-25 \u00b7 1 transaction");
  q.fy = "";
  m = ledgerView(d, q);
  EXPECT_EQ(m.get("count").asNumber(), 3);
  // With all time chosen nothing can lie outside the period, so the line is null.
  EXPECT_TRUE(m.get("outside").isNull());
  EXPECT_EQ(m.get("subtitle").asString(), "All time \u00b7 3 transactions");
  // Without a search no line about matches outside.
  q = queryAt("2024-09-01");
  m = ledgerView(d, q);
  EXPECT_TRUE(m.get("outside").isNull());
  EXPECT_EQ(m.get("totals").get("label").asString(), "Totals");
  // Only records 1 and 4 lie in the current year, giving 100 in, 10 out and a net of 90.
  EXPECT_EQ(m.get("totals").get("in").asString(), "$100.00");
  EXPECT_EQ(m.get("totals").get("out").asString(), "$10.00");
  EXPECT_EQ(m.get("totals").get("net").asString(), "+$90.00");
  // A month within the year narrows it and names it.
  q.month = "2024-08";
  q.search = "coffee";
  m = ledgerView(d, q);
  EXPECT_EQ(m.get("subtitle").asString(), "FY 2024-25, August \u00b7 1 transaction");
  EXPECT_EQ(m.get("totals").get("label").asString(), "Filtered totals");
}

// The model read from the columns and the per-chunk search texts agrees
// with the record rules themselves, on dates written every way (a day past
// the month's end, padding, a time, none), non-ASCII texts and aliases, cold
// and after one record changed.
std::vector<std::string> expectedItems(const Json& state, const LedgerQuery& q, int64_t& in, int64_t& out) {
  // A plain reference for ledgerView: it sorts, applies one filter after another and collects the
  // word "month" for a heading or the id for a row, adding up the totals on the way.
  const SearchMatcher search(q.search, state.get("merchants"));
  std::vector<std::string> items;
  std::string last;
  in = out = 0;
  const Json sorted = sortForLedger(state.get("transactions"));
  for (const Json& t : sorted.items()) {
    if (!search.matches(t)) continue;
    const std::string& a = q.account;
    // An account filter keeps a record that touches the account on any side, whether as its own
    // account, as the source or as the destination.
    if (!a.empty() && recordText(t, "account") != a && recordText(t, "fromAccount") != a && recordText(t, "toAccount") != a)
      continue;
    if (!q.category.empty() && recordText(t, "category") != q.category) continue;
    if (!q.profile.empty() && profileOf(t) != q.profile) continue;
    // The transfer filter takes paired records as well as those stored as transfers. Any other
    // type refuses paired records and compares the effective type, not the stored one.
    if (q.type == "transfer" && !isPaired(t) && recordText(t, "type") != "transfer") continue;
    if (!q.type.empty() && q.type != "transfer" && (isPaired(t) || effectiveType(t) != q.type)) continue;
    const std::string& date = recordText(t, "date");
    if (!q.month.empty() && !date.starts_with(q.month)) continue;
    // A heading starts whenever the first seven characters of the date change. The test for an
    // empty list is needed because a first record without a date would equal the initial empty
    // `last` and get no heading.
    if (items.empty() || date.substr(0, 7) != last) items.push_back("month");
    last = date.substr(0, 7);
    items.push_back(recordText(t, "id"));
    // A save into the filtered account is not counted as money in or out of it, since the record
    // belongs to another account.
    const bool saveInto = !a.empty() && recordText(t, "type") != "transfer" && recordText(t, "toAccount") == a &&
                          recordText(t, "account") != a;
    // The sum that grows is picked by direction: inflows go to `in`, outflows to `out`. A record
    // that is neither adds 0 to `in`.
    if (isExternalFlow(t) && !saveInto) (isInflow(t) ? in : isOutflow(t) ? out : in) +=
        isInflow(t) || isOutflow(t) ? amountCents(t.get("amount").numberOr(0)) : 0;
  }
  return items;
}

TEST(Ledger, ModelAgreesWithTheRecordRulesColdAndAfterAChange) {
  const char* dates[] = {"2024-01-05", "2024-01-05", "2024-02-30", "2024-03-01", " 2024-01-09", "2024-01-05T10:00",
                         "", "2023-12-31", "2024-1-7", "2023-07-01"};
  const char* descriptions[] = {"WOOLWORTHS 1234 SYDNEY", "Caf\u00c9 NOIR", "Coffee", "", "woolies run", "ZAHLUNG \u00dcBER"};
  JsonArray list;
  for (int i = 0; i < 300; ++i) {
    // The first rule that fits wins, so row 77 is income although 11 divides it too.
    const char* type = i % 7 == 0 ? "income" : i % 11 == 0 ? "transfer" : i % 13 == 0 ? "save" : "expense";
    std::string extra = R"("account":")" + std::string(i % 3 ? "a1" : "a2") + R"(")";
    if (i % 5 == 0) extra += R"(,"toAccount":"a2")";
    // Row 4 gets Groceries and row 8 gets Transfer, because the inner choice looks at divisibility
    // by 8.
    if (i % 4 == 0) extra += R"(,"category":")" + std::string(i % 8 ? "Groceries" : "Transfer") + R"(")";
    if (i % 6 == 0) extra += R"(,"profile":"Contractor")";
    if (i % 9 == 0) extra += R"(,"notes":"Lunch w/ SAM")";
    // Only two pair ids exist, p0 for even rows and p1 for odd ones, so several records share each
    // of them.
    if (i % 17 == 0) extra += R"(,"transferPairId":"p)" + std::to_string(i % 2) + R"(")";
    // Odd rows get an id with a creation time that jumps about: row 1 has 1037 and row 25 has
    // 1025, so list order and creation order differ. Even rows have an id like x2 without a
    // readable time.
    const std::string id = i % 2 ? "0000000" + std::to_string(1000 + (i * 37) % 900) : "x" + std::to_string(i);
    // The amounts climb by 1.25 from 5, so row 6 is exactly 12.5, which the amount search below
    // looks for.
    list.push_back(J(R"({"id":")" + id + R"(","date":")" + dates[i % 10] + R"(","type":")" + type +
                      R"(","amount":)" + jsNumberToString(5 + i * 1.25) + R"(,"description":")" +
                      descriptions[i % 6] + R"(",)" + extra + "}"));
  }
  const Json accounts = J(R"([{"id":"a1","name":"Everyday"},{"id":"a2","name":"Goal","type":"save"}])");
  Json state = Json::obj({{"accounts", accounts},
                          {"merchants", J(R"({"woolworths": "Woolies", "caf\u00e9": "Cafe"})")},
                          {"transactions", Json::array(list)}});
  auto check = [&](const char* what) {
    for (const char* search : {"", "wool", "caf\u00e9", "sam", "groc", "12.5", "zahlung \u00fc"})
      for (int f = 0; f < 6; ++f) {
        // Each search runs with no filter when f is 0 and then with one filter at a time.
        LedgerQuery q = queryAt("2024-09-01");
        q.fy = "";
        q.search = search;
        if (f == 1) q.account = "a2";
        if (f == 2) q.type = "transfer";
        // No record is stored with this type, so the filter depends wholly on effectiveType.
        if (f == 3) q.type = "received";
        if (f == 4) q.profile = "Personal";
        if (f == 5) q.month = "2024-01";
        SCOPED_TRACE(std::string(what) + ": search \"" + search + "\", filter " + std::to_string(f));
        int64_t in = 0, out = 0;
        const std::vector<std::string> want = expectedItems(state, q, in, out);
        const Json m = ledgerView(state, q);
        std::vector<std::string> got;
        for (const Json& it : m.get("items").items())
          got.push_back(it.get("kind").asString() == "month" ? "month" : it.get("id").asString());
        EXPECT_EQ(got, want);
        EXPECT_EQ(m.get("totals").get("inCents").asNumber(), static_cast<double>(in));
        EXPECT_EQ(m.get("totals").get("outCents").asNumber(), static_cast<double>(out));
      }
  };
  // Both the view's caches and the columns have to go, or the first check would not start cold.
  dropLedgerCaches();
  dropLedgerColumns();
  check("cold");
  // Moves row 70 within January and gives it a new description, so its place, its search text and
  // the cached results that include it all change.
  list[70] = list[70].with("description", Json("Woolworths Metro")).with("date", Json("2024-01-30"));
  state = state.with("transactions", Json::array(list));
  // Nothing is dropped before this pass: the view itself has to notice the one changed record.
  check("after one change");
}

TEST(Ledger, TypeFilterTransfersAndPairedRows) {
  const Json d = doc(R"([
    {"id":"1","date":"2024-08-03","type":"expense","amount":10,"description":"A","account":"a1","transferPairId":"tp_1_2"},
    {"id":"2","date":"2024-08-03","type":"income","amount":10,"description":"B","account":"a2","transferPairId":"tp_1_2"},
    {"id":"3","date":"2024-08-03","type":"transfer","amount":5,"description":"C","account":"a1","fromAccount":"a1","toAccount":"a2"},
    {"id":"4","date":"2024-08-03","type":"expense","amount":7,"description":"D","account":"a1"}])");
  LedgerQuery q = queryAt("2024-09-01");
  q.type = "transfer";
  // Records 1 and 2 count through their shared pair id and record 3 through its type. The next
  // query shows that record 1, though stored as an expense, is no longer one to the filter.
  EXPECT_EQ(ledgerView(d, q).get("count").asNumber(), 3);
  q.type = "expense";
  Json m = ledgerView(d, q);
  EXPECT_EQ(m.get("count").asNumber(), 1);
  // Item 0 is the month heading, so the first row is item 1.
  EXPECT_EQ(m.get("items")[1].get("id").asString(), "4");
}

TEST(Ledger, TotalsLeaveOutASaveIntoTheFilteredAccount) {
  const Json d = doc(R"([
    {"id":"1","date":"2024-08-03","type":"save","amount":50,"description":"To goal","account":"a1","toAccount":"a2"},
    {"id":"2","date":"2024-08-03","type":"expense","amount":0.1,"description":"Fee","account":"a2"},
    {"id":"3","date":"2024-08-03","type":"expense","amount":0.2,"description":"Fee","account":"a2"}])");
  LedgerQuery q = queryAt("2024-09-01");
  q.account = "a2";
  Json m = ledgerView(d, q);
  EXPECT_EQ(m.get("count").asNumber(), 3);
  // All three records show under a2, but the 50 saved into it is not money received by it.
  EXPECT_EQ(m.get("totals").get("in").asString(), "$0.00");
  EXPECT_EQ(m.get("totals").get("outCents").asNumber(), 30);  // in cents: 0.1 + 0.2 is 30 cents exactly
  // Seen from a1, where the money came from, the same save counts as 50 out.
  q.account = "a1";
  m = ledgerView(d, q);
  EXPECT_EQ(m.get("totals").get("out").asString(), "$50.00");
}

TEST(Ledger, ChoicesAndBadgeCount) {
  const Json d = doc(R"([
    {"id":"1","date":"2022-08-03","type":"expense","amount":10,"description":"A","account":"a1"},
    {"id":"2","date":"bad","type":"expense","amount":10,"description":"B","account":"Unassigned","profile":"Unassigned"}])");
  LedgerQuery q = queryAt("2024-09-15");
  Json m = ledgerView(d, q);
  const Json& selects = m.get("selects");
  const Json& years = selects[0].get("options");
  // The current year is offered even though no record falls in it. FY 2023-24 has none and is left
  // out, and the date "bad" adds no year.
  ASSERT_EQ(years.size(), 3u);
  EXPECT_EQ(years[0].get("label").asString(), "All time");
  EXPECT_EQ(years[1].get("label").asString(), "FY 2024-25");
  EXPECT_EQ(years[2].get("label").asString(), "FY 2022-23");
  const Json& months = selects[1].get("options");
  ASSERT_EQ(months.size(), 4u);  // All months, Jul, Aug, Sep: stops after the current month
  EXPECT_EQ(months[1].get("label").asString(), "Jul '24");
  EXPECT_EQ(months[3].get("label").asString(), "Sep '24");
  const Json& accounts = selects[2].get("options");
  // Unassigned is offered at the end of the accounts, and below of the profiles, where record 2
  // uses it.
  EXPECT_EQ(accounts[accounts.size() - 1].get("value").asString(), "Unassigned");
  const Json& profiles = selects[4].get("options");
  EXPECT_EQ(profiles[profiles.size() - 1].get("value").asString(), "Unassigned");
  EXPECT_EQ(m.get("filterCount").asNumber(), 0);
  // A financial year is named by the calendar year it starts in, so "2022" is FY 2022-23 and holds
  // August 2022.
  q.fy = "2022";
  q.month = "2022-08";
  q.account = "a1";
  q.ids = std::vector<std::string>{"1"};
  q.search = "a";  // the search is not counted
  m = ledgerView(d, q);
  // The four are the year, the month, the account and the list of ids.
  EXPECT_EQ(m.get("filterCount").asNumber(), 4);
  EXPECT_EQ(m.get("banners")[0].get("text").asString(), "From your summary \u00b7 1 transaction");
  // A stored account that no longer exists is cleared; a month outside the year too.
  q = queryAt("2024-09-15");
  q.account = "gone";
  q.month = "2021-01";
  m = ledgerView(d, q);
  // The view reports the choices it really applied, so a caller can replace what it had stored.
  EXPECT_EQ(m.get("state").get("account").asString(), "");
  EXPECT_EQ(m.get("state").get("month").asString(), "");
  EXPECT_EQ(m.get("filterCount").asNumber(), 0);
}

TEST(Ledger, EmptyStates) {
  LedgerQuery q = queryAt("2024-09-15");
  Json m = ledgerView(doc("[]"), q);
  EXPECT_EQ(m.get("empty").get("text").asString(), "No transactions yet.");
  const Json d = doc(R"([{"id":"1","date":"2022-08-03","type":"expense","amount":10,"description":"A","account":"a1"}])");
  // The only record lies in an earlier year. With no search typed the text does not speak of
  // filters, as it does once a search is added.
  m = ledgerView(d, q);
  EXPECT_EQ(m.get("empty").get("text").asString(), "No transactions match.");
  q.search = "zzz";
  m = ledgerView(d, q);
  EXPECT_EQ(m.get("empty").get("text").asString(), "No transactions match these filters.");
  EXPECT_EQ(m.get("empty").get("actions")[0].get("label").asString(), "Clear filters");
}

TEST(Ledger, RangeGivesOnlyItsItemsWithMonthHeadsAndPinnedRows) {
  std::string list = "[";
  for (int i = 0; i < 300; ++i) {
    // Rows 0 to 99 fall in December, 100 to 199 in November and 200 to 299 in October, so the list
    // is already newest first.
    const int month = 12 - (i / 100);  // 100 rows in each of Dec, Nov, Oct
    list += std::string(i ? "," : "") + R"({"id":"r)" + std::to_string(i) + R"(","date":"2023-)" +
            std::to_string(month) + R"(-15","type":"expense","amount":1,"description":"x","account":"a1"})";
  }
  list += "]";
  LedgerQuery q = queryAt("2024-01-15");
  q.fy = "";
  q.from = 100;
  q.to = 110;
  q.open = "r250";
  const Json m = ledgerView(doc(list), q);
  // 300 rows and 3 month headings.
  EXPECT_EQ(m.get("itemCount").asNumber(), 303);
  const Json& items = m.get("items");
  ASSERT_EQ(items.size(), 10u);
  // Item 0 is December's head, rows 0..99 are items 1..100, November's head item 101.
  EXPECT_EQ(items[0].get("id").asString(), "r99");
  EXPECT_EQ(items[1].get("kind").asString(), "month");
  EXPECT_EQ(items[1].get("label").asString(), "November 2023");
  EXPECT_EQ(items[2].get("id").asString(), "r100");
  const Json& pinned = m.get("pinned");
  // Outside the window the model still carries the first heading, the first row and the open row.
  ASSERT_EQ(pinned.size(), 3u);
  EXPECT_EQ(pinned[0].get("kind").asString(), "month");
  EXPECT_EQ(pinned[1].get("id").asString(), "r0");
  EXPECT_EQ(pinned[2].get("id").asString(), "r250");
  // Three headings come before r250 in the list, and rows count from 0, so its place is 250 + 3 =
  // 253.
  EXPECT_EQ(pinned[2].get("item").asNumber(), 253);
  EXPECT_TRUE(pinned[2].has("detail"));
}

TEST(Ledger, RowTagsAmountsAndDetail) {
  const Json d = doc(R"([
    {"id":"1","date":"2024-10-03","type":"expense","amount":10,"description":"Officeworks","account":"a1","deductible":true,
     "time":"14:05","card":"1234","notes":"pens"},
    {"id":"2","date":"2024-08-03","type":"income","amount":5,"description":"Refund","account":"a1","category":"Transfer"},
    {"id":"3","date":"2024-08-02","type":"save","amount":7,"description":"Goal","account":"a1","toAccount":"a2"}])");
  LedgerQuery q = queryAt("2024-09-15");
  q.open = "1";
  // Minutes ahead of UTC: 660 is eleven hours, which the time line below shows as AEDT +11:00.
  q.openOffset = 660;
  const Json m = ledgerView(d, q);
  const Json& items = m.get("items");
  const Json& r1 = items[1];
  // The record is dated 2024-10-03, after today's 2024-09-15, which makes it upcoming.
  EXPECT_EQ(r1.get("tags")[0].get("text").asString(), "Upcoming");
  EXPECT_EQ(r1.get("tags")[1].get("text").asString(), "Deductible");
  EXPECT_EQ(r1.get("amount").get("text").asString(), "-$10.00");
  const Json& lines = r1.get("detail").get("lines");
  EXPECT_EQ(lines[0].get("label").asString(), "Note");
  EXPECT_EQ(lines[1].get("label").asString(), "To");
  EXPECT_EQ(lines[2].get("value").asString(), "2:05 pm AEDT +11:00");
  EXPECT_EQ(lines[3].get("value").asString(), "Everyday");
  EXPECT_EQ(lines[4].get("value").asString(), "\u2022\u2022\u2022\u2022 1234");
  EXPECT_EQ(lines[5].get("value").asString(), "Expense \u00b7 deductible");
  // Items 0 and 2 are the headings of October and August, so the second record is item 3.
  const Json& r2 = items[3];
  // Stored as income, but in the category Transfer, so it is shown as received.
  EXPECT_EQ(r2.get("tags")[0].get("text").asString(), "Received");
  EXPECT_EQ(r2.get("amount").get("text").asString(), "+$5.00");
  EXPECT_EQ(items[4].get("amount").get("kind").asString(), "save");
  // 345 minutes is 5 hours 45, an offset given by number because it has no name here.
  EXPECT_EQ(zoneName(345).abbreviation, "UTC+05:45");
  EXPECT_EQ(zoneName(600).fullName, "Australian Eastern Standard Time (Sydney, Melbourne, Brisbane)");
}

// ---- Deductible siblings -------------------------------------------------------------

TEST(Ledger, DeductibleSiblingsSameYearProfileAndMerchant) {
  const Json list = J(R"([
    {"id":"1","date":"2024-08-03","type":"expense","amount":10,"description":"WOOLWORTHS 1234 SYDNEY","profile":"Personal"},
    {"id":"2","date":"2024-09-03","type":"expense","amount":11,"description":"Woolworths 99 Sydney","profile":"Personal"},
    {"id":"3","date":"2023-09-03","type":"expense","amount":12,"description":"Woolworths Sydney","profile":"Personal"},
    {"id":"4","date":"2024-09-03","type":"expense","amount":13,"description":"Woolworths Sydney","profile":"Contractor"},
    {"id":"5","date":"2024-09-04","type":"expense","amount":14,"description":"Woolworths Sydney","deductible":true},
    {"id":"6","date":"2024-09-05","type":"expense","amount":15,"description":"Woolworths Sydney","transferPairId":"tp_6_7"},
    {"id":"7","date":"2024-09-05","type":"expense","amount":15,"description":"Coles Sydney"}])");
  // The record is passed as it will be after the edit, already deductible. Only 2 is left: 3 is in
  // the year before, 4 has another profile, 5 is already deductible, 6 is paired and 7 is another
  // merchant.
  const Json s = deductibleSiblings(list, list[0].with("deductible", Json(true)));
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].get("id").asString(), "2");
  // The store number and the company ending drop out of the key, while the leading 7 stays as part
  // of the name.
  EXPECT_EQ(ledger::merchantKeyOf("7-ELEVEN 2041 PTY LTD"), "7 eleven");
  EXPECT_EQ(ledger::merchantKeyOf("WOOLWORTHS 1234 SYDNEY"), "woolworths sydney");
}

}  // namespace
}  // namespace tolvar
