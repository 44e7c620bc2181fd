/*
 * Checks the overlap rules on small hand-built rows, from word similarity up to merging a bank row
 * with a typed one. The helpers build a plain row that counts as typed by hand, and then mark it
 * as coming from a file or give it an id, since those marks decide which rules apply. Most tests
 * run a table or one shared set of rows, whose amounts and dates are chosen so that one condition
 * at a time decides the result. The rows are tied together by index or by id, so reordering a list
 * changes what is expected.
 */
#include "import/overlap.hpp"

#include "transactions/transaction_model.hpp"

#include <gtest/gtest.h>

namespace tolvar {
namespace {

// A row with neither an id nor importedFrom, which the comparison treats as typed by hand. Amounts
// are positive; the direction comes from the type. The defaults put rows in the same account, so a
// test names an account only when it matters.
Json tx(std::string date, double amount, std::string description, std::string type = "expense",
        std::string account = "acc-1") {
  return Json::obj({{"date", date},
                    {"amount", amount},
                    {"description", description},
                    {"type", type},
                    {"account", account},
                    {"category", ""},
                    {"profile", "Unassigned"}});
}
// Marks a row as read from a file. Such a held row can still be an exact repeat, but it is not
// offered as a near duplicate a day away.
Json fromFile(Json t) { return t.with("importedFrom", "csv"); }
Json withId(Json t, std::string id) { return t.with("id", id); }

TEST(DescriptionSimilarity, NormalisedWords) {
  // The payment word and the four-digit number go, and the rest is lower-cased.
  EXPECT_EQ(normaliseForMatch("EFTPOS Woolworths 1234 Sydney"), "woolworths sydney");
  // Punctuation splits words, so "Coles-Express" becomes two. The 77 goes while the lone 5 stays.
  EXPECT_EQ(normaliseForMatch("VISA PURCHASE  Coles-Express #77 (AUS) Pty Ltd 5"), "coles express 5");
  // Digits joined to letters are part of a word: "xx1234" survives where a bare 1234 would not.
  EXPECT_EQ(normaliseForMatch("  XX1234 card  "), "xx1234");
  struct Case {
    const char* a;
    const char* b;
    double sim;
  } cases[] = {
      {"EFTPOS Woolworths 1234 Sydney", "Woolworths Sydney", 1},
      {"Coffee", "CAFE 123 SYDNEY", 0},
      {"Uber trip", "UBER EATS", 1.0 / 3},
      {"", "anything", 0},
      {"1234", "1234", 0},  // numbers only: nothing to compare
      {"a b c d", "a b", 0.5},
  };
  // The expected values are shared words over distinct words. "uber trip" and "uber eats" share
  // one of three, giving 1/3; "a b c d" and "a b" share two of four, giving 0.5.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(descriptionSimilarity(c.a, c.b), c.sim) << c.a << " / " << c.b;
}

// The parts of an ImportComparison that the table checks, in a form that compares with ==. The
// similarity itself is left out; its effect shows in the skip flag.
struct Outcome {
  size_t exact;
  std::vector<size_t> fresh;
  std::vector<std::tuple<size_t, size_t, int, bool>> possible;  // incoming, held, distance, skip
};

Outcome compare(const JsonArray& held, const JsonArray& incoming) {
  const ImportComparison c = compareImport(Json::array(held), Json::array(incoming));
  Outcome o{c.exact, c.fresh, {}};
  for (const auto& p : c.possible) o.possible.emplace_back(p.incoming, p.held, p.distance, p.skip);
  return o;
}

// Covers the exact step, then the near one. On the same day any shared word sets skip: "coffee
// sydney" and "cafe sydney" score only 1/3, yet the row is left out by default. On other days the
// score must reach kMatchThreshold, so the same 1/3 a day apart is fresh, while "bp concord"
// against "bp express concord" scores 2/3 and is offered three days apart, with skip off.
TEST(CompareImport, Cases) {
  const Json coffee = tx("2024-03-04", 4.5, "Coffee");  // typed by hand, a Monday
  struct Case {
    const char* name;
    JsonArray held, incoming;
    size_t exact;
    // Indices into incoming. With one held bakery row and two incoming ones, the first uses up the
    // held copy and index 1 stays fresh.
    std::vector<size_t> fresh;
    // In the closer-row case incoming 0 takes held 1 from the same day, so incoming 1 is left with
    // held 0, two days away. Its words match fully, but the different day keeps skip off.
    std::vector<std::tuple<size_t, size_t, int, bool>> possible;
  } cases[] = {
      {"a file imported twice",
       {fromFile(tx("2024-03-04", 10, "A")), fromFile(tx("2024-03-05", 20, "B"))},
       {tx("2024-03-04", 10, "A"), tx("2024-03-05", 20, "B")},
       2, {}, {}},
      {"the same purchase twice in the file, one held copy",
       {fromFile(tx("2024-03-04", 10, "Bakery"))},
       {tx("2024-03-04", 10, "Bakery"), tx("2024-03-04", 10, "Bakery")},
       1, {1}, {}},
      {"two identical rows consume two identical held rows",
       {fromFile(tx("2024-03-04", 10, "Bakery")), fromFile(tx("2024-03-04", 10, "Bakery"))},
       {tx("2024-03-04", 10, "Bakery"), tx("2024-03-04", 10, "Bakery"), tx("2024-03-04", 10, "Bakery")},
       2, {2}, {}},
      {"same day, nothing in common: offered, ticked",
       {coffee}, {tx("2024-03-04", 4.5, "CAFE 123 SYDNEY")}, 0, {}, {{0, 0, 0, false}}},
      {"next day, nothing in common: fresh", {coffee}, {tx("2024-03-05", 4.5, "CAFE 123 SYDNEY")}, 0, {0}, {}},
      {"same day, a word in common: left out by default",
       {tx("2024-03-04", 4.5, "Coffee Sydney")}, {tx("2024-03-04", 4.5, "CAFE SYDNEY 123")}, 0, {}, {{0, 0, 0, true}}},
      {"three days apart, same words: offered",
       {tx("2024-03-01", 30, "BP Concord")}, {tx("2024-03-04", 30, "BP EXPRESS CONCORD")}, 0, {}, {{0, 0, 3, false}}},
      {"a day apart, similarity a third (under 0.34): fresh",
       {tx("2024-03-03", 12, "Uber trip")}, {tx("2024-03-04", 12, "UBER EATS")}, 0, {0}, {}},
      {"four days apart: fresh", {tx("2024-02-29", 30, "BP Concord")}, {tx("2024-03-04", 30, "BP CONCORD")}, 0, {0}, {}},
      {"a held file row a day away is not a hand-typed copy",
       {fromFile(tx("2024-03-03", 30, "BP Concord"))}, {tx("2024-03-04", 30, "BP Concord")}, 0, {0}, {}},
      {"another direction or account or amount is no match",
       {tx("2024-03-04", 30, "BP", "income"), tx("2024-03-04", 30, "BP", "expense", "acc-2"), tx("2024-03-04", 31, "BP")},
       {tx("2024-03-04", 30, "BP")}, 0, {0}, {}},
      {"the closer held row wins, each taken once",
       {tx("2024-03-02", 30, "Shell Concord"), tx("2024-03-04", 30, "Shell Concord")},
       {tx("2024-03-04", 30, "SHELL CONCORD 2041"), tx("2024-03-04", 30, "SHELL CONCORD 2041")},
       0, {}, {{0, 1, 0, true}, {1, 0, 2, false}}},
      {"a remembered fingerprint makes an exact duplicate",
       {tx("2024-03-04", 4.5, "Coffee").with("importedAs", Json::arr({Json(
            importFingerprint(tx("2024-03-04", 4.5, "CAFE 123 SYDNEY")))}))},
       {tx("2024-03-04", 4.5, "CAFE 123 SYDNEY")}, 1, {}, {}},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, as the expectations below are shared by the whole
    // table.
    SCOPED_TRACE(c.name);
    const Outcome o = compare(c.held, c.incoming);
    EXPECT_EQ(o.exact, c.exact);
    EXPECT_EQ(o.fresh, c.fresh);
    EXPECT_EQ(o.possible, c.possible);
  }
}

TEST(SameAccountCheck, CountsAndHalf) {
  JsonArray indexed, counted;
  for (int d = 1; d <= 4; ++d) {
    const std::string date = "2024-03-0" + std::to_string(d);
    // The indexed rows sit in acc-2 and the counted ones in acc-1, so the matches show that this
    // check does not compare accounts. The amounts 10 to 40 differ, which leaves each row one
    // possible partner.
    indexed.push_back(tx(date, 10.0 * d, "Shop " + std::to_string(d) + " town", "expense", "acc-2"));
    counted.push_back(tx(date, 10.0 * d, "SHOP TOWN"));
  }
  counted.push_back(tx("2024-03-02", 99, "Other"));      // in range, no match
  counted.push_back(tx("2024-04-01", 10, "SHOP TOWN"));  // out of range: not counted
  SameAccount r = sameAccountCheck(counted, indexed);
  // Four rows match. The fifth row in range has no partner, and the April one lies outside the
  // indexed dates of 1 to 4 March, so the result is four of five.
  EXPECT_EQ(r.count, 4u);
  EXPECT_EQ(r.of, 5u);
  EXPECT_TRUE(r.same);
  // Each indexed row matches once.
  r = sameAccountCheck({counted[0], counted[0], counted[0]}, indexed);
  // The first copy uses up the indexed row and the two repeats find nothing left, so one match in
  // three is under half.
  EXPECT_EQ(r.count, 1u);
  EXPECT_FALSE(r.same);
  // Three matches of seven is under half.
  JsonArray more = counted;
  // Amounts 1, 2 and 3 match no indexed row, but the date is in range: the total grows from five
  // to eight while the matches stay at four.
  for (int i = 0; i < 3; ++i) more.push_back(tx("2024-03-03", 1 + i, "Else"));
  r = sameAccountCheck(more, indexed);
  EXPECT_EQ(r.of, 8u);
  EXPECT_TRUE(r.same);  // four of eight is half
  // A ninth row in range makes it four of nine, just under half.
  more.push_back(tx("2024-03-03", 77, "Else"));
  EXPECT_FALSE(sameAccountCheck(more, indexed).same);
}

TEST(FindElsewhere, AnotherAccountsStatement) {
  const Json accounts = Json::arr({Json::obj({{"id", "acc-1"}, {"name", "Everyday"}}),
                                   Json::obj({{"id", "acc-2"}, {"name", "Card"}})});
  JsonArray held, incoming;
  for (int d = 1; d <= 3; ++d) {
    const std::string date = "2024-03-0" + std::to_string(d);
    held.push_back(fromFile(tx(date, 5.0 * d, "Cafe " + std::to_string(d), "expense", "acc-2")));
    // The incoming rows are filed to acc-1 by default, while the held rows with the same dates and
    // amounts belong to acc-2.
    incoming.push_back(tx(date, 5.0 * d, "CAFE"));
  }
  auto e = findElsewhere(Json::array(held), incoming, accounts);
  // An assertion that stops the test, because the next lines read through the optional.
  ASSERT_TRUE(e);
  EXPECT_EQ(e->account["id"].asString(), "acc-2");
  EXPECT_EQ(e->count, 3u);
  EXPECT_EQ(e->of, 3u);
  // The rows filed to that account itself are not counted against it.
  for (Json& r : incoming) r = r.with("account", "acc-2");
  EXPECT_FALSE(findElsewhere(Json::array(held), incoming, accounts));
  // With nothing held there is no account to point to.
  EXPECT_FALSE(findElsewhere(Json::array(), incoming, accounts));
}

TEST(MatchBankRows, PairsFreshAndAlreadyImported) {
  // Both m1 and m2 could fit the first bank row, at one day and at none. The second bank row is a
  // day from m2 and two from m1, so it gets m1 only because m2 is already taken.
  const Json manualNear = withId(tx("2024-03-03", 20, "Woolies"), "m1");
  const Json manualSame = withId(tx("2024-03-04", 20, "Groceries"), "m2");
  // The upId is what makes this a bank row; an incoming row with the same upId is set aside as
  // already imported.
  const Json bankHeld = withId(tx("2024-03-01", 9, "X").with("upId", "up-1"), "b1");
  const Json unassigned = withId(tx("2024-03-04", 55, "Y", "expense", "Unassigned"), "m3");
  const Json held = Json::arr({manualNear, manualSame, bankHeld, unassigned});
  const Json incoming = Json::arr({
      tx("2024-03-04", 20, "WOOLWORTHS").with("upId", "up-2"),  // the same-day one wins
      tx("2024-03-05", 20, "WOOLIES METRO").with("upId", "up-3"),
      tx("2024-03-01", 9, "X").with("upId", "up-1"),           // held already
      tx("2024-03-04", 55, "Y").with("upId", "up-4"),          // an unassigned row is no candidate
      tx("2024-03-20", 20, "WOOLIES").with("upId", "up-5"),    // too far
  });
  const BankMatch m = matchBankRows(incoming, held);
  // The five bank rows split into two pairs, one already imported and two fresh. The pair count is
  // asserted because pairs are indexed below.
  ASSERT_EQ(m.pairs.size(), 2u);
  EXPECT_EQ(m.alreadyImported.size(), 1u);
  EXPECT_EQ(m.fresh.size(), 2u);
  // Sorted by confidence: the two-day pair with a word in common is medium,
  // the same-day pair with none is medium too; then by score.
  EXPECT_EQ(m.pairs[0]["manual"]["id"].asString(), "m1");
  EXPECT_EQ(m.pairs[0]["confidence"].asString(), "medium");
  EXPECT_EQ(m.pairs[1]["manual"]["id"].asString(), "m2");
  EXPECT_EQ(m.pairs[1]["confidence"].asString(), "medium");
  // A smaller window leaves the two-day row fresh.
  EXPECT_EQ(matchBankRows(incoming, held, 1).pairs.size(), 1u);
}

TEST(PairConfidence, Table) {
  struct Case {
    const char* in;
    const char* manual;
    double inAmount, manualAmount, score;
    const char* confidence;
  } cases[] = {
      {"2024-03-04", "2024-03-04", 10, 10, 0.5, "high"},  {"2024-03-04", "2024-03-05", 10, 10, 0.34, "high"},
      {"2024-03-04", "2024-03-04", 10, 10, 0, "medium"},  {"2024-03-04", "2024-03-07", 10, 10, 0.4, "medium"},
      {"2024-03-04", "2024-03-05", 10, 10, 0.2, "low"},   {"2024-03-04", "2024-03-08", 10, 10, 1, "low"},
      {"2024-03-04", "2024-03-04", 10, 10.01, 1, "low"},
  };
  // The score is handed in, not worked out: "a" and "b" share no word, yet a score of 0.5 gives
  // "high". The table sets the edges: 0.34 is enough one day apart for "high", three days can
  // reach "medium", and a fourth day or a single cent of difference gives "low" even at a score of
  // 1.
  for (const Case& c : cases) {
    const Json pair = Json::obj(
        {{"incoming", tx(c.in, c.inAmount, "a")}, {"manual", tx(c.manual, c.manualAmount, "b")}, {"score", c.score}});
    EXPECT_EQ(pairConfidence(pair), c.confidence) << c.in << " " << c.manual << " " << c.score;
  }
  const Json pairs = Json::arr({Json::obj({{"confidence", "high"}}), Json::obj({{"confidence", "medium"}}),
                                Json::obj({{"confidence", "low"}}), Json::obj({})});
  EXPECT_EQ(autoOrAsk(pairs).autoPairs.size(), 1u);
  EXPECT_EQ(autoOrAsk(pairs, "medium").autoPairs.size(), 2u);
  EXPECT_EQ(autoOrAsk(pairs, "low").autoPairs.size(), 4u);  // a missing confidence counts as low
}

TEST(MergeIntoBankRow, BankFactsUserAnnotations) {
  const Json bank = tx("2024-03-04", 20, "WOOLWORTHS", "income").with("upId", "up-1").with("category", "Income");
  // The type is stored as "income", but with the category Transfer its effective type is
  // "received", and that is what the merged row must carry.
  const Json manual = withId(tx("2024-03-04", 20, "Woolies", "income"), "m1")
                          .with("category", "Transfer")
                          .with("categorySource", "merchant")
                          .with("notes", "split with Sam")
                          .with("profile", "Unassigned")
                          .with("transferPairId", "p-1")
                          .with("transferPairMode", "manual");
  const Json merged = mergeIntoBankRow(bank, manual);
  EXPECT_EQ(merged["type"].asString(), "received");  // the manual row's effective type
  EXPECT_EQ(merged["category"].asString(), "Transfer");
  // The category came from the manual row with the source "merchant", and the merge records it as
  // the user's own choice.
  EXPECT_EQ(merged["categorySource"].asString(), "user");
  EXPECT_EQ(merged["notes"].asString(), "split with Sam");
  EXPECT_EQ(merged["profile"].asString(), "Unassigned");
  EXPECT_EQ(merged["description"].asString(), "WOOLWORTHS");
  EXPECT_EQ(merged["upId"].asString(), "up-1");
  EXPECT_EQ(merged["transferPairId"].asString(), "p-1");
  // The manual row's id is kept on the merged row, which tells where the annotations came from.
  EXPECT_EQ(merged["mergedFrom"].asString(), "m1");

  // No profile on either side: "Unassigned". A sent row is never deductible,
  // and with no manual category it keeps none.
  const Json sentBank = tx("2024-03-04", 20, "PAY ANYONE", "sent").without("profile").with("category", "Bills");
  const Json sentManual = withId(tx("2024-03-04", 20, "Rent", "expense"), "m2").without("profile").with("deductible", true);
  const Json s = mergeIntoBankRow(sentBank, sentManual);
  EXPECT_EQ(s["profile"].asString(), "Unassigned");
  EXPECT_EQ(s["type"].asString(), "expense");  // same direction: the manual type
  // Both sides are "sent" here, so the merged row is too, and the manual row's deductible flag is
  // turned off. The bank's own category "Bills" is not used as a fallback.
  const Json sent = mergeIntoBankRow(sentBank, withId(tx("2024-03-04", 20, "Rent", "sent"), "m3").with("deductible", true));
  EXPECT_FALSE(sent["deductible"].asBool());
  EXPECT_EQ(sent["category"].asString(), "");
  // An automatic manual category stays automatic.
  const Json autoCat = mergeIntoBankRow(bank, manual.with("categorySource", "auto"));
  EXPECT_EQ(autoCat["categorySource"].asString(), "auto");
}

TEST(ApplyMergeDecisions, AddRemoveUnsure) {
  // A pair as matchBankRows would give it. The id belongs to the manual row, and decisions are
  // looked up by that id.
  auto pair = [](std::string id, std::string desc) {
    return Json::obj({{"incoming", tx("2024-03-04", 5, "BANK " + desc).with("upId", "u-" + id)},
                      {"manual", withId(tx("2024-03-04", 5, desc), id)},
                      {"score", 1},
                      {"confidence", "high"}});
  };
  const Json pairs = Json::arr({pair("m1", "a"), pair("m2", "b"), pair("m3", "c")});
  const Json fresh = Json::arr({tx("2024-03-09", 1, "fresh")});
  // m3 is left without a decision on purpose.
  const MergeDecisions r = applyMergeDecisions(pairs, fresh, Json::obj({{"m1", "unsure"}, {"m2", "merge"}}));
  // No bank row is lost whatever the decision: one fresh row and three from the pairs. Fresh rows
  // come first, then merged and undecided ones in pair order, then the unsure.
  ASSERT_EQ(r.add.size(), 4u);
  EXPECT_EQ(r.add[0]["description"].asString(), "fresh");
  EXPECT_EQ(r.add[1]["mergedFrom"].asString(), "m2");
  EXPECT_EQ(r.add[2]["description"].asString(), "BANK c");  // no decision: the bank row, the manual kept
  EXPECT_EQ(r.add[3]["description"].asString(), "BANK a");  // unsure rows last
  // Only a merge removes the manual row. For m1 and m3 it stays beside the bank row that is added.
  EXPECT_EQ(Json::array(r.remove), Json::arr({"m2"}));
  ASSERT_EQ(r.unsure.size(), 1u);
  EXPECT_EQ(r.unsure[0]["manual"]["id"].asString(), "m1");
}

}  // namespace
}  // namespace tolvar
